// The registry's database file: made with its mode, opened with its settings, and laid out
// or upgraded to the schema of this version.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/linux/sqlite_db.h"

namespace platform::linux_host::registry {

// HKEY_LOCAL_MACHINE itself.
inline constexpr std::int64_t kRootId = 1;

// Makes the empty database file, writable by its owner only whatever the umask; SQLite
// gives its -wal and -shm files the mode of the database file. A file that is there
// already is kept.
void CreateDatabaseFile(const std::filesystem::path& file);

// Opens an existing database file, laying it out when it is new and upgrading it when an
// earlier version made it.
sqlite::Connection OpenDatabase(const std::filesystem::path& file, int busyTimeoutMs);

}  // namespace platform::linux_host::registry
