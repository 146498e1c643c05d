// The .reg reader on any bytes. Every section it gives fits the registry's limits; what it
// reads survives export, so that the text FormatRegFile writes for it, without a note,
// reads back to the same sections; and a UTF-8 file reads as the same text in UTF-16LE
// does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/check.h"
#include "platform/linux/device.h"
#include "platform/registry.h"
#include "tools/reg/key_name.h"
#include "tools/reg/reg_file.h"

namespace {

using Sections = std::vector<reg::FileSection>;

bool SameValue(const reg::FileValue& a, const reg::FileValue& b) {
    if (a.name != b.name || a.value.has_value() != b.value.has_value()) return false;
    return !a.value || (a.value->type == b.value->type && a.value->data == b.value->data);
}

// Keys compare as the registry names them, so "A\\B" is the key "A\B".
bool SameSection(const reg::FileSection& a, const reg::FileSection& b) {
    if (reg::FullName(a.key) != reg::FullName(b.key) || a.remove != b.remove ||
        a.values.size() != b.values.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (!SameValue(a.values[i], b.values[i])) return false;
    }
    return true;
}

bool SameSections(const Sections& a, const Sections& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!SameSection(a[i], b[i])) return false;
    }
    return true;
}

void ExpectSameAfterExport(const Sections& sections) {
    const auto text = reg::FormatRegFile(sections);
    if (std::holds_alternative<reg::ExportError>(text)) return;  // what no .reg file can carry
    const reg::ExportedFile& file = std::get<reg::ExportedFile>(text);
    // Text data that an import reads is empty or ends in a NUL, so export notes none of it.
    fuzz::Expect(file.notes.empty(), "what was read is written without a note");
    const auto again = reg::ParseRegFile(file.bytes);
    fuzz::Expect(std::holds_alternative<Sections>(again) && SameSections(std::get<Sections>(again), sections),
                 "the written text reads back to the same sections");
}

bool FitsLimits(const reg::FileSection& section) {
    std::size_t depth = 0;
    std::size_t start = 0;
    while (start <= section.key.size()) {
        const std::size_t end = std::min(section.key.find(u'\\', start), section.key.size());
        if (end - start > platform::kRegMaxKeyNameLength) return false;
        depth += end > start ? 1 : 0;
        start = end + 1;
    }
    for (const auto& value : section.values) {
        if (value.name.size() > platform::kRegMaxValueNameLength) return false;
    }
    return depth <= platform::kRegMaxKeyDepth;
}

// Whether FromUtf8 met only UTF-8: it gives a lone surrogate for every other byte.
bool IsUtf8(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (text[i] >= 0xD800 && text[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::string Utf16LeWithMark(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// A file of the old header is Windows-1252 throughout, and so is one that is no UTF-8.
void ExpectSameInUtf16(std::string_view utf8, const Sections& sections) {
    if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
    if (utf8.substr(0, utf8.find('\n')).find("REGEDIT4") != std::string_view::npos) return;
    const std::u16string text = platform::linux_host::FromUtf8(utf8);
    if (!IsUtf8(text)) return;
    const auto again = reg::ParseRegFile(Utf16LeWithMark(text));
    fuzz::Expect(std::holds_alternative<Sections>(again) && SameSections(std::get<Sections>(again), sections),
                 "the text in UTF-16LE reads as in UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto parsed = reg::ParseRegFile(bytes);
    if (const auto* error = std::get_if<reg::FileError>(&parsed)) {
        fuzz::Expect(error->line >= 1 && !error->message.empty(), "a fault names its line and says what it is");
        return 0;
    }
    const auto& sections = std::get<Sections>(parsed);
    for (const auto& section : sections) fuzz::Expect(FitsLimits(section), "every section fits the registry's limits");
    ExpectSameAfterExport(sections);
    if (!bytes.starts_with("\xFF\xFE")) ExpectSameInUtf16(bytes, sections);
    return 0;
}
