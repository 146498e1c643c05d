/*
 * Turns names and key paths into the bytes that the database stores and compares. KeyParts splits
 * and checks a caller's path, and FoldedPath joins the folded parts into the lookup key.
 */
#include "platform/linux/registry_names.h"

#include "platform/registry.h"
#include "platform/text.h"

namespace platform::linux_host::registry {

std::string NameBytes(std::u16string_view text) {
    const std::vector<std::byte> bytes = platform::Utf16LeBytes(text);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string FoldedBytes(std::u16string_view text) {
    return NameBytes(platform::FoldCase(text));
}

// The parts are views into the caller's text, which must outlive them.
std::optional<std::vector<std::u16string_view>> KeyParts(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        const auto part = path.substr(start, end - start);
        if (part.size() > kRegMaxKeyNameLength || part.find(u'\0') != std::u16string_view::npos) return std::nullopt;
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    // Depth is counted after empty parts are dropped, so extra backslashes do not use it up.
    if (parts.size() > kRegMaxKeyDepth) return std::nullopt;
    return parts;
}

std::string FoldedPath(const std::vector<std::u16string_view>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        // Separators go only between parts; a count of zero gives the root's empty path.
        if (i > 0) path += NameBytes(u"\\");
        path += FoldedBytes(parts[i]);
    }
    return path;
}

}  // namespace platform::linux_host::registry
