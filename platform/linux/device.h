// Where the device lives on this machine, and how its paths and text map to the host's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_host {

// What a program's device is told from: its environment and its own program. Several
// devices share the machine's process table, so a process's device is told from these too.
struct DeviceClues {
    std::string namedRoot;                // VORLANE_DEVICE_ROOT; empty when unset
    std::string dataHome;                 // XDG_DATA_HOME; empty when unset
    std::string home;                     // HOME, else the user's home folder from the user table
    std::filesystem::path program;        // the running executable, links resolved
    std::filesystem::path workingFolder;  // what a relative named root is taken against
};

enum class DeviceKind {
    Named,    // VORLANE_DEVICE_ROOT names it: it must exist with its Windows folder
    OwnRoot,  // the program runs from <root>/Windows
    PerUser,  // an installed program: the user's own device, made at its first start
};

struct DevicePlace {
    std::filesystem::path root;
    DeviceKind kind = DeviceKind::OwnRoot;
};

// VORLANE_DEVICE_ROOT when it is set; else <root> for a program in <root>/Windows (the
// folder's name compared without regard to case); else, for an installed program,
// $XDG_DATA_HOME/vorlane, or ~/.local/share/vorlane when XDG_DATA_HOME is unset or not
// absolute. None when an installed program has no home folder.
std::optional<DevicePlace> LocateDevice(const DeviceClues& clues);

// This program's own clues.
DeviceClues OwnClues();

// The user's home folder as the user table gives it; empty when it gives none.
std::string UserHome();

// Why `root` cannot be a device named by VORLANE_DEVICE_ROOT; none when it can.
std::optional<std::string> UnusableRoot(const std::filesystem::path& root);

// This program's device, found once. A named root that cannot be used, or a per-user
// device that cannot be made, ends the program with a message on standard error naming
// the path and the reason; nothing is made at a named root.
const DevicePlace& OwnDevice();

// The folder that holds the device's "Windows".
const std::filesystem::path& DeviceRoot();

// "\A\B" -> <root>/A/B. None for a path that is not absolute on the device or that holds
// a "." or ".." part, so that no device path reaches outside the root.
std::optional<std::filesystem::path> HostPath(std::u16string_view devicePath);

// UTF-16 <-> UTF-8. Bytes that are not UTF-8 map to the lone surrogates U+DC80..U+DCFF and
// back, so that every host name survives the round trip.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view bytes);

}  // namespace platform::linux_host
