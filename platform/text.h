// Text helpers shared by every program: the device's WCHAR text is UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// `_wtol`: leading white space, an optional sign, then decimal digits up to the first
// non-digit. No digits gives 0; a value beyond the 32-bit range gives the nearest
// representable one.
std::int32_t Wtol(std::u16string_view text);

// `_itow` in base 10: no leading zeros, no grouping, "-" for a negative number.
std::u16string Itow(std::int32_t value);

// The text as one line of a log: each control character (U+0000..U+001F, U+007F) written
// as "\xNN", so that no name in a line can end it or forge another.
std::u16string OneLogLine(std::u16string_view text);

// --- Names compared without regard to case --------------------------------------------------
// Registry key and value names, file names and registered message names compare as the
// device compares them: each UTF-16 unit folded by Unicode's simple case folding, so that
// every script with letter case is covered. A unit is never folded to more than one unit
// ("ß" stays "ß") and surrogates stay as they are.
char16_t FoldCase(char16_t c);
std::u16string FoldCase(std::u16string_view text);

// --- File masks ---------------------------------------------------------------------------
// Whether `name` matches the FindFirstFile mask as the device's file system matches it:
// "*" any run of units, "?" any one unit, every other unit letter case aside; a mask whose
// rest is "." followed only by stars also matches the name that has ended there, so that
// "*.*" is every name and "readme.*" names "readme".
bool MatchesMask(std::u16string_view mask, std::u16string_view name);

// --- REG_SZ data ----------------------------------------------------------------------------
// Text as the registry stores it: UTF-16LE, whatever the byte order of the machine.
std::vector<std::byte> Utf16LeBytes(std::u16string_view text);
// The UTF-16LE units of `bytes`; an odd last byte is no unit.
std::u16string FromUtf16Le(std::span<const std::byte> bytes);

// The data of a REG_SZ value: the text and its NUL.
std::vector<std::byte> SzBytes(std::u16string_view text);
// The text of REG_SZ data: its units up to the first NUL, or all of them without one.
std::u16string SzText(std::span<const std::byte> data);

}  // namespace platform
