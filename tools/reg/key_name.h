// Key names as the reg command takes and shows them: rooted at HKEY_LOCAL_MACHINE.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reg {

// "HKLM\A\B" or "HKEY_LOCAL_MACHINE\A\B", the root in any case: the path below the root.
// None for any other root, and for a name that ends in two backslashes, which names no key.
std::optional<std::u16string> SubkeyOf(std::u16string_view name);

// Whether the subkey is HKEY_LOCAL_MACHINE itself, which holds keys but no values.
bool IsRoot(std::u16string_view subkey);

// "HKEY_LOCAL_MACHINE\A\B" for the subkey "A\B", empty parts left out.
std::u16string FullName(std::u16string_view subkey);

// The subkey `child` below `subkey`.
std::u16string ChildOf(std::u16string_view subkey, std::u16string_view child);

// ASCII letters compared without regard to case.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

// The order in which subkeys are listed: by their names in upper case, as the device's
// registry keeps them.
bool ListedBefore(std::u16string_view a, std::u16string_view b);

}  // namespace reg
