// File enumeration on the device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"

namespace platform {

inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

struct FindData {
    std::uint32_t dwFileAttributes = 0;
    std::u16string cFileName;  // name only, no folder
};

// An open enumeration; closing it is FindClose. Move-only.
struct FindImpl;
using FindHandle = Handle<FindImpl>;

// `pattern` is a device path whose last part is a mask with * and ? ("\Windows\*.exe"),
// matched without regard to case. "." and ".." are never reported; a symbolic link is
// reported as a link (FILE_ATTRIBUTE_REPARSE_POINT), never as what it points to.
std::optional<FindHandle> FindFirstFile(std::u16string_view pattern, FindData& data);
bool FindNextFile(FindHandle& find, FindData& data);

// The applications that the host's desktop lists for this device's user, each by the
// executable name that the process table shows for its program; none where the device is
// not a user's device on a desktop (a device root).
std::vector<std::u16string> DesktopApplications();

}  // namespace platform
