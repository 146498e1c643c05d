# Run by `cmake --install` after reg.exe is installed: creates the device registry from
# first_registry.reg when the device has none yet. The file name is the one the Linux
# platform gives the registry (platform/linux/registry_file.h).
set(device "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(EXISTS "${device}/Windows/registry.db")
  message(STATUS "Keeping the device registry: ${device}/Windows/registry.db")
  return()
endif()
message(STATUS "Creating the device registry: ${device}/Windows/registry.db")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "VORLANE_DEVICE_ROOT=${device}"
          "${device}/Windows/reg.exe" import "${vorlane_first_registry}"
  RESULT_VARIABLE result
  OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The device registry could not be created (reg.exe import: ${result})")
endif()
