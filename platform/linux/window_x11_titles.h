// Window titles as the display holds them, and the look for a title among the top-level
// windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/window_x11_display.h"

namespace platform::linux_host::x11 {

// A title as UTF-8; none when it is longer than was read.
using Titles = std::vector<std::optional<std::string>>;

// The titles of the windows, each read up to `longs` 4-byte units, in one round trip.
Titles TitlesOf(const Display& d, const std::vector<Window>& windows, std::uint32_t longs);

// The top-most of `windows` (the bottom of the stack first) whose title is exactly `utf8`.
std::optional<Window> TopMost(const std::vector<Window>& windows, const Titles& titles, std::string_view utf8);

// A look at the display as it is now.
std::optional<Window> LookUp(const Display& d, std::string_view utf8);

}  // namespace platform::linux_host::x11
