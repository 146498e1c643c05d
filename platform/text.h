// Text helpers shared by every program: the device's WCHAR text is UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// `_wtol`: leading white space, an optional sign, then decimal digits up to the first
// non-digit. No digits gives 0; a value beyond the 32-bit range gives the nearest
// representable one.
std::int32_t Wtol(std::u16string_view text);

// `_itow` in base 10: no leading zeros, no grouping, "-" for a negative number.
std::u16string Itow(std::int32_t value);

}  // namespace platform
