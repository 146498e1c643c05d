# vorlane_package_files(<destination> <file>... [RENAME <name>]): files that the Debian
# package carries under /usr/<destination> (or at <destination> when it is absolute).
# They are the install component "desktop", which the device's own install leaves out.
function(vorlane_package_files destination)
  install(FILES ${ARGN} DESTINATION ${destination} COMPONENT desktop EXCLUDE_FROM_ALL)
endfunction()
