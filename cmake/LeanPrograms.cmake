# The service must stay small in memory while it cycles. Outside the sanitizer builds the
# device programs carry the C++ runtime and SQLite inside them and drop the code they
# never call, so that start-up maps and touches no shared library beyond the C library.
# Test programs keep the shared C++ runtime that GoogleTest is built against.
if(VORLANE_SANITIZE STREQUAL "")
  add_compile_options(-ffunction-sections -fdata-sections)
  set(VORLANE_LEAN_LINK_OPTIONS -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,-O1)
  find_library(VORLANE_SQLITE3_STATIC NAMES libsqlite3.a)
  if(VORLANE_SQLITE3_STATIC)
    set_target_properties(SQLite::SQLite3 PROPERTIES
      IMPORTED_LOCATION ${VORLANE_SQLITE3_STATIC}
      INTERFACE_LINK_LIBRARIES "m;${CMAKE_DL_LIBS};Threads::Threads")
  endif()
endif()
