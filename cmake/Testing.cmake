# A case of a parameterised suite goes by the name its suite gives the row. Without
# NO_PRETTY_VALUES CTest would name it by the row's printed value (of a struct, its bytes).
set(VORLANE_TEST_DISCOVERY DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)

# Sanitizer builds overlook what happens inside Qt, in the tests and in every program they
# start (the programs load Qt for their boxes), through the environment they all inherit.
set(VORLANE_TEST_ENVIRONMENT "")
if(NOT VORLANE_SANITIZE STREQUAL "")
  set(supp ${PROJECT_SOURCE_DIR}/tests/support)
  if(VORLANE_SANITIZE STREQUAL "thread")
    set(VORLANE_TEST_ENVIRONMENT ENVIRONMENT TSAN_OPTIONS=suppressions=${supp}/tsan.supp)
  else()
    set(VORLANE_TEST_ENVIRONMENT ENVIRONMENT LSAN_OPTIONS=suppressions=${supp}/lsan.supp)
  endif()
endif()

# The texts that tests look for are the programs' own, Russian ones: whatever the machine's
# locale, the programs under test show them in Russian unless a test names a language itself.
set(VORLANE_TEST_LANGUAGE ENVIRONMENT_MODIFICATION LANGUAGE=set:ru)

# vorlane_unit_tests(<target>): registers the GoogleTest cases of a unit-test program that
# runs on the fake device.
function(vorlane_unit_tests target)
  gtest_discover_tests(${target} ${VORLANE_TEST_DISCOVERY} PROPERTIES LABELS unit ${VORLANE_TEST_LANGUAGE} ${VORLANE_TEST_ENVIRONMENT})
endfunction()

# vorlane_discover_tests(<target> <label> [TIMEOUT seconds]): registers the GoogleTest
# cases of <target> with CTest. Cases whose names hold "Service" start, find or stop a
# process named Vorlane.exe anywhere on the machine, so they never run at the same time as
# one another, in whichever test program they are.
function(vorlane_discover_tests target label)
  cmake_parse_arguments(arg "" "TIMEOUT" "" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  gtest_discover_tests(${target} ${VORLANE_TEST_DISCOVERY} TEST_FILTER "*Service*"
    PROPERTIES LABELS ${label} TIMEOUT ${arg_TIMEOUT} RESOURCE_LOCK vorlane_service
    ${VORLANE_TEST_LANGUAGE} ${VORLANE_TEST_ENVIRONMENT})
  gtest_discover_tests(${target} ${VORLANE_TEST_DISCOVERY} TEST_FILTER "-*Service*"
    PROPERTIES LABELS ${label} TIMEOUT ${arg_TIMEOUT} ${VORLANE_TEST_LANGUAGE} ${VORLANE_TEST_ENVIRONMENT})
endfunction()

# vorlane_catalogues_beside(<target>): puts the catalogues into "translations" beside a test
# program, where the programs' own rule finds them.
function(vorlane_catalogues_beside target)
  if(NOT TARGET vorlane_translations)
    return()
  endif()
  get_property(qm_files GLOBAL PROPERTY VORLANE_QM_FILES)
  add_dependencies(${target} vorlane_translations)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/translations
    COMMAND ${CMAKE_COMMAND} -E copy ${qm_files} $<TARGET_FILE_DIR:${target}>/translations
    VERBATIM)
endfunction()
