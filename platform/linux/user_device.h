// The per-user device of the installed programs, made at the first start of any of them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::linux_host {

// The programs of the system under their device names, installed side by side.
inline constexpr const char* kInstalledPrograms[] = {"Vorlane.exe", "VorlaneCfg.exe", "Hibernate.exe",
                                                     "Drowsel.exe", "reg.exe"};

// Makes the device at `root` unless its Windows folder is there: the registry with the
// service's four keys and a period of 15 s, the folders of the device, and in Windows a
// link to each program of `programFolder`. Windows appears whole or not at all, and of two
// programs that start at once only one makes it. Why it failed; none when the device is
// there.
std::optional<std::string> MakeUserDevice(const std::filesystem::path& root,
                                          const std::filesystem::path& programFolder);

}  // namespace platform::linux_host
