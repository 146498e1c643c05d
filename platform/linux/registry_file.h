// Where the device registry lives on this machine.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace platform::linux_host {

// The registry's SQLite database, <device root>/Windows/registry.db. SQLite keeps its
// write-ahead log and shared index beside it (registry.db-wal, registry.db-shm).
std::filesystem::path RegistryFile();

// A key below HKEY_LOCAL_MACHINE with, unless `name` is empty, one REG_SZ value.
struct FirstValue {
    std::u16string_view key;
    std::u16string_view name;
    std::u16string_view text;
};

// Makes a new registry database at `file`, away from the device's own, holding the keys
// and values given, in one transaction, and closes it; false when it cannot.
bool CreateRegistry(const std::filesystem::path& file, std::span<const FirstValue> values);

}  // namespace platform::linux_host
