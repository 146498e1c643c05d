/*
 * Turns key names as typed into paths below the one supported root and back again, and compares
 * names with only ASCII letters folded. Between these functions a key is such a path without its
 * root, and a path that is empty or holds only backslashes means the root itself.
 */
#include "tools/reg/key_name.h"

#include <algorithm>
#include <array>

namespace reg {

namespace {

constexpr std::u16string_view kRoot = u"HKEY_LOCAL_MACHINE";
constexpr std::array<std::u16string_view, 2> kRootNames = {kRoot, u"HKLM"};

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
}

char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
}

}  // namespace

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// Folding to upper case decides where the characters between Z and a fall: "a_" comes after "ab"
// here, since 0x5F is above B (0x42), but would come before it in lower case.
bool ListedBefore(std::u16string_view a, std::u16string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return Upper(x) < Upper(y); });
}

std::optional<std::u16string> SubkeyOf(std::u16string_view name) {
    if (name.ends_with(u"\\\\")) return std::nullopt;
    const std::size_t end = name.find(u'\\');
    const std::u16string_view root = name.substr(0, end);
    for (const std::u16string_view known : kRootNames) {
        if (EqualsIgnoringCase(root, known)) {
            // "HKLM" has no backslash and "HKLM\" gives substr(5) of five characters, which is
            // still in range, so both yield the empty path.
            return end == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(end + 1));
        }
    }
    return std::nullopt;
}

// FullName leaves empty parts out, so only backslashes name the root.
bool IsRoot(std::u16string_view subkey) {
    return subkey.find_first_not_of(u'\\') == std::u16string_view::npos;
}

std::u16string FullName(std::u16string_view subkey) {
    std::u16string name(kRoot);
    std::size_t start = 0;
    while (start <= subkey.size()) {
        std::size_t end = subkey.find(u'\\', start);
        if (end == std::u16string_view::npos) end = subkey.size();
        // For "A\\B" the middle part has end equal to start and is passed over.
        if (end > start) name.append(u"\\").append(subkey.substr(start, end - start));
        start = end + 1;
    }
    return name;
}

std::u16string ChildOf(std::u16string_view subkey, std::u16string_view child) {
    std::u16string path(subkey);
    // A child of the root gets no leading backslash.
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path.append(child);
}

}  // namespace reg
