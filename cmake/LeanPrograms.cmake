# The service must stay small in memory while it cycles. Outside the sanitizer builds the
# device programs carry the C++ runtime and SQLite inside them and drop the code they
# never call, so that start-up maps and touches no shared library beyond the C library.
# Test programs keep the shared C++ runtime that GoogleTest is built against.
# VORLANE_LEAN_LIBRARIES go into every device program that keeps no shared C++ runtime:
# SQLite without the extensions it builds in, and without the maths library loaded at
# start (libm is then left out of the link, --as-needed, unless something else needs it).
set(VORLANE_LEAN_LIBRARIES "")
if(VORLANE_SANITIZE STREQUAL "")
  add_compile_options(-ffunction-sections -fdata-sections)
  # Symbols bound at start (-z now) let the relocation tables be made read-only at once
  # (full RELRO) and leave the lazy binder's trampolines out of a run.
  set(VORLANE_LEAN_LINK_OPTIONS -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,-O1 -Wl,--as-needed
    -Wl,-z,now)
  # Relative relocations packed (DT_RELR) keep a position-independent program's start-up
  # from reading and dirtying a page of relocations per few hundred pointers.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VORLANE_LINKER_PACKS_RELOCATIONS)
  if(VORLANE_LINKER_PACKS_RELOCATIONS)
    list(APPEND VORLANE_LEAN_LINK_OPTIONS -Wl,-z,pack-relative-relocs)
  endif()
  find_library(VORLANE_SQLITE3_STATIC NAMES libsqlite3.a)
  if(VORLANE_SQLITE3_STATIC)
    set_target_properties(SQLite::SQLite3 PROPERTIES
      IMPORTED_LOCATION ${VORLANE_SQLITE3_STATIC}
      INTERFACE_LINK_LIBRARIES "m;${CMAKE_DL_LIBS};Threads::Threads")
    add_library(vorlane_lean_sqlite OBJECT EXCLUDE_FROM_ALL
      platform/linux/lean/sqlite_extensions.cpp platform/linux/lean/lazy_math.cpp)
    set(VORLANE_LEAN_LIBRARIES vorlane_lean_sqlite)
  endif()
endif()
