// Where the device lives on this machine, and how its paths and text map to the host's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_host {

// Which device a program uses and why, told without looking into it: the folder that
// VORLANE_DEVICE_ROOT names; else the device whose Windows folder holds the program; else,
// for a program installed elsewhere, this user's device under $XDG_DATA_HOME/vorlane
// (~/.local/share/vorlane when XDG_DATA_HOME is unset or not absolute).
struct DeviceChoice {
    enum class Reason { Named, OwnFolder, PerUser };
    std::filesystem::path root;
    Reason reason;
};
DeviceChoice ChooseDevice();

// The folder that holds the device's "Windows": VORLANE_DEVICE_ROOT when it is set, else
// found from the running program's own path (<root>/Windows/<program>). Exits with a
// message on standard error when neither names a device.
const std::filesystem::path& DeviceRoot();

// "\A\B" -> <root>/A/B. None for a path that is not absolute on the device or that holds
// a "." or ".." part, so that no device path reaches outside the root.
std::optional<std::filesystem::path> HostPath(std::u16string_view devicePath);

// UTF-16 <-> UTF-8. Bytes that are not UTF-8 map to the lone surrogates U+DC80..U+DCFF and
// back, so that every host name survives the round trip.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view bytes);

}  // namespace platform::linux_host
