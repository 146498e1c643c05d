# vorlane_discover_tests(<target> <label> [TIMEOUT seconds]): registers the GoogleTest
# cases of <target> with CTest. Cases whose names hold "Service" start, find or stop a
# process named Vorlane.exe anywhere on the machine, so they never run at the same time as
# one another, in whichever test program they are.
function(vorlane_discover_tests target label)
  cmake_parse_arguments(arg "" "TIMEOUT" "" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "*Service*"
    PROPERTIES LABELS ${label} TIMEOUT ${arg_TIMEOUT} RESOURCE_LOCK vorlane_service)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Service*"
    PROPERTIES LABELS ${label} TIMEOUT ${arg_TIMEOUT})
endfunction()
