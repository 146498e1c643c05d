// Value data as the reg command writes and shows it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace reg {

// "REG_SZ" and the other types the command names, in any case.
std::optional<platform::RegType> TypeNamed(std::u16string_view name);
// The name of a type; "0x..." for one without a name.
std::u16string TypeName(platform::RegType type);

// UTF-16LE text and its NUL, as a REG_SZ holds it.
std::vector<std::byte> SzData(std::u16string_view text);
// Stored data read as UTF-16LE text up to its first NUL or its end.
std::u16string SzText(std::span<const std::byte> data);

// The data that `/d text` gives a value of the type, `text` none when /d was not given;
// none when the text does not fit the type (a REG_DWORD that is no number of 32 bits,
// REG_BINARY that is no run of hex digits, a REG_MULTI_SZ with an empty string in it).
// REG_MULTI_SZ strings are parted by `separator`.
std::optional<std::vector<std::byte>> DataFromText(platform::RegType type, std::optional<std::u16string_view> text,
                                                   std::u16string_view separator);

// The data as a query shows it.
std::u16string ShowData(const platform::RegValue& value);

}  // namespace reg
