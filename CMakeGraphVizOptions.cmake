# What `cmake --graphviz` draws of the tree (scripts/target_graph.sh makes docs/targets.png):
# the programs and the libraries they link. Left out: the outside libraries, and the test,
# benchmark and fuzz programs, which each link one platform beside what they test.
set(GRAPHVIZ_GRAPH_NAME "Vorlane")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS
  "_tests$"
  "_bench$"
  "_fuzzer$"
  "^(closer_latency|config_start|fast_clock|list_editor|minimal_qt_window|scan_tree)$"
  "^vorlane_(device_fixture|test_display)$"
)
