// Stored value data read as text: by the text rules of the platform, by the settings store
// (through the fake device) and by the reg tool, each against a plain reading of UTF-16LE;
// and text written as REG_SZ or REG_MULTI_SZ read back. The first byte of an input picks
// the value's type, the rest is its data.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/fake/device.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "store/settings.h"
#include "tools/reg/data.h"

namespace {

using platform::RegType;

constexpr std::array<RegType, 7> kTypes = {RegType::None,  RegType::Sz,      RegType::ExpandSz, RegType::Binary,
                                           RegType::Dword, RegType::MultiSz, RegType::Qword};

std::u16string Units(std::span<const std::byte> data) {
    std::u16string units(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(std::to_integer<unsigned>(data[2 * i]) |
                                         std::to_integer<unsigned>(data[2 * i + 1]) << 8);
    }
    return units;
}

// The text up to the first NUL.
std::u16string PlainText(std::span<const std::byte> data) {
    std::u16string text = Units(data);
    text.resize(std::min(text.size(), text.find(u'\0')));
    return text;
}

// The strings parted by NULs, up to the first empty one.
std::vector<std::u16string> PlainStrings(std::span<const std::byte> data) {
    const std::u16string units = Units(data);
    std::vector<std::u16string> strings;
    std::size_t start = 0;
    while (start < units.size()) {
        const std::size_t end = std::min(units.size(), units.find(u'\0', start));
        if (end == start) break;
        strings.push_back(units.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

std::u16string Joined(const std::vector<std::u16string>& strings, std::u16string_view separator) {
    std::u16string text;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i > 0) text += separator;
        text += strings[i];
    }
    return text;
}

// A character that none of the strings holds.
char16_t UnusedCharacter(const std::vector<std::u16string>& strings) {
    char16_t c = u'|';
    while (std::any_of(strings.begin(), strings.end(),
                       [c](const std::u16string& s) { return s.find(c) != std::u16string::npos; })) {
        ++c;
    }
    return c;
}

void ReadThroughTextRules(const std::vector<std::byte>& data) {
    const std::u16string units = Units(data);
    fuzz::Expect(platform::FromUtf16Le(data) == units, "FromUtf16Le reads every whole unit");
    fuzz::Expect(platform::Utf16LeBytes(units) == std::vector<std::byte>(data.begin(), data.begin() + units.size() * 2),
                 "Utf16LeBytes writes back the units' bytes");
    const std::u16string text = PlainText(data);
    fuzz::Expect(platform::SzText(data) == text, "SzText reads the units up to the first NUL");
    fuzz::Expect(platform::SzText(platform::SzBytes(text)) == text, "SzText reads back what SzBytes wrote");
}

// What the store reads: the text, or nothing for empty data and data beyond its limit.
std::u16string Setting(std::u16string_view text, std::size_t bytes) {
    return bytes == 0 || bytes > store::kMaxValueBytes ? std::u16string() : std::u16string(text);
}

// Short names, since the device folds every name on every call.
void ReadThroughStore(RegType type, const std::vector<std::byte>& data) {
    fake::Reset();
    fake::CreateKey(u"K");
    fake::SetValue(u"K", u"S", type, data);
    const std::u16string text = PlainText(data);
    fuzz::Expect(store::ReadSetting(u"K", u"S") == Setting(text, data.size()),
                 "the store reads data up to its first NUL, and nothing beyond its limit");

    store::WriteSetting(u"K", u"W", text);
    fuzz::Expect(store::ReadSetting(u"K", u"W") == Setting(text, (text.size() + 1) * 2),
                 "the store reads back the text it wrote");
}

void ReadThroughRegTool(RegType type, const std::vector<std::byte>& data) {
    const std::u16string shown = reg::ShowData({type, data});
    if (type == RegType::Sz || type == RegType::ExpandSz) {
        fuzz::Expect(shown == PlainText(data), "reg shows a string's text");
    }
    const std::vector<std::u16string> strings = PlainStrings(data);
    if (type == RegType::MultiSz) {
        fuzz::Expect(shown == Joined(strings, u"\\0"), "reg shows a string list parted by \\0");
    }
    const std::u16string separator(1, UnusedCharacter(strings));
    const auto written = reg::DataFromText(RegType::MultiSz, Joined(strings, separator), separator);
    fuzz::Expect(written && PlainStrings(*written) == strings, "reg reads back the string list it wrote");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    const RegType type = kTypes[bytes[0] % kTypes.size()];
    const auto* first = reinterpret_cast<const std::byte*>(bytes + 1);
    const std::vector<std::byte> data(first, first + size - 1);
    ReadThroughTextRules(data);
    ReadThroughStore(type, data);
    ReadThroughRegTool(type, data);
    return 0;
}
