// The stored form of the registry's names: UTF-16LE bytes, so that every name the device
// can hold comes back unchanged, and a case-folded form that finds a name in any case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_host::registry {

// UTF-16LE bytes, the stored form of every name.
std::string NameBytes(std::u16string_view text);

// The stored form of a name that finds it in any letter case.
std::string FoldedBytes(std::u16string_view text);

// The parts of a key path; empty parts (doubled, leading or trailing backslashes) are
// skipped. None when the path passes the device's limits or holds a NUL.
std::optional<std::vector<std::u16string_view>> KeyParts(std::u16string_view path);

// The unique stored path of the key made of the first `count` parts.
std::string FoldedPath(const std::vector<std::u16string_view>& parts, std::size_t count);

}  // namespace platform::linux_host::registry
