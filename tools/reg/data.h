// Value data as the reg command writes and shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace reg {

// The value of a hex digit in either case; -1 for any other character.
int HexValue(char16_t c);
// Lower-case hex digits, as numbers are shown; leading zeros up to `width` digits.
std::u16string Hex(std::uint32_t number, int width = 1);

// "REG_SZ" and the other types the command names, in any case.
std::optional<platform::RegType> TypeNamed(std::u16string_view name);
// The name of a type; "0x..." for one without a name.
std::u16string TypeName(platform::RegType type);

// The data that `/d text` gives a value of the type, `text` none when /d was not given;
// none when the text does not fit the type (a REG_DWORD that is no number of 32 bits,
// REG_BINARY that is no run of hex digits, a REG_MULTI_SZ with an empty string in it).
// REG_MULTI_SZ strings are parted by `separator`.
std::optional<std::vector<std::byte>> DataFromText(platform::RegType type, std::optional<std::u16string_view> text,
                                                   std::u16string_view separator);

// The data as a query shows it.
std::u16string ShowData(const platform::RegValue& value);

}  // namespace reg
