// Where the device registry lives on this machine.
#pragma once

#include <filesystem>

namespace platform::linux_host {

// The registry's SQLite database, <device root>/Windows/registry.db. SQLite keeps its
// write-ahead log and shared index beside it (registry.db-wal, registry.db-shm).
std::filesystem::path RegistryFile();

}  // namespace platform::linux_host
