# vorlane_device_program(<target> <device name>): a program that runs on the device as
# "<device name>.exe". It is built into <build>/Windows, so the build tree is itself a
# device root, and installed into <prefix>/Windows.
function(vorlane_device_program target device_name)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${device_name}
    SUFFIX ".exe"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${VORLANE_DEVICE_BIN})
  target_link_options(${target} PRIVATE ${VORLANE_LEAN_LINK_OPTIONS})
  install(TARGETS ${target} RUNTIME DESTINATION ${VORLANE_DEVICE_BIN})
endfunction()
