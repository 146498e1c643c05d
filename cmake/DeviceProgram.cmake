# vorlane_device_program(<target> <device name>): a program that runs on the device as
# "<device name>.exe". It is built into <build>/Windows, so the build tree is itself a
# device root, and installed into <prefix>/Windows. SHARED_RUNTIME: the program links
# libraries built against the shared C++ runtime (Qt), so it keeps that runtime too.
function(vorlane_device_program target device_name)
  cmake_parse_arguments(arg "SHARED_RUNTIME" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${device_name}
    SUFFIX ".exe"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${VORLANE_DEVICE_BIN})
  if(NOT arg_SHARED_RUNTIME)
    target_link_options(${target} PRIVATE ${VORLANE_LEAN_LINK_OPTIONS})
    target_link_libraries(${target} PRIVATE ${VORLANE_LEAN_LIBRARIES})
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${VORLANE_DEVICE_BIN})
endfunction()

# vorlane_system_program(<name> <device name> SOURCES <sources>... [LIBRARIES <libraries>...]
#                        [LINUX_LIBRARIES <libraries>...] [SHARED_RUNTIME]):
# a program of the system in its own folder. Its code (<sources>, using <libraries>) is the
# library vorlane_<name>_core, linked with the Linux platform (after <LINUX_LIBRARIES>, the
# parts of it that the program needs beyond its core: the X display, the Qt dialogs, the
# collation) and main.cpp into the device program
# vorlane_<name>, and with the fake device and <name>_test.cpp into its unit tests,
# vorlane_<name>_tests (when VORLANE_TESTS is on). The platform comes last: the libraries
# are written against it too.
function(vorlane_system_program name device_name)
  cmake_parse_arguments(arg "SHARED_RUNTIME" "" "SOURCES;LIBRARIES;LINUX_LIBRARIES" ${ARGN})
  add_library(vorlane_${name}_core STATIC ${arg_SOURCES})
  target_link_libraries(vorlane_${name}_core PUBLIC ${arg_LIBRARIES} vorlane_platform_api)

  add_executable(vorlane_${name} main.cpp)
  target_link_libraries(vorlane_${name} PRIVATE vorlane_${name}_core ${arg_LIBRARIES} ${arg_LINUX_LIBRARIES}
    vorlane_platform_linux)
  if(arg_SHARED_RUNTIME)
    vorlane_device_program(vorlane_${name} ${device_name} SHARED_RUNTIME)
  else()
    vorlane_device_program(vorlane_${name} ${device_name})
  endif()

  if(VORLANE_TESTS)
    add_executable(vorlane_${name}_tests ${name}_test.cpp)
    target_link_libraries(vorlane_${name}_tests PRIVATE vorlane_${name}_core ${arg_LIBRARIES} vorlane_platform_fake
      GTest::gtest_main)
    vorlane_unit_tests(vorlane_${name}_tests)
  endif()
endfunction()
