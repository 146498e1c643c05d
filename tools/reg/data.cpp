/*
 * Converts value data between the text of the command line and the bytes of the registry, and type
 * names to types and back. DataFromText picks a parser by type and gives none for text that does
 * not fit; ShowData goes the other way and has a form for whatever bytes it meets, falling back to
 * hex digits. The two are not exact opposites: REG_NONE is written from text but shown as hex
 * digits.
 */
#include "tools/reg/data.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/text.h"
#include "tools/reg/key_name.h"

namespace reg {

namespace {

using platform::RegType;

// Searched by name and by type. A type added here is accepted by TypeNamed at once and, without a
// case of its own in DataFromText, has its text read as hex digits.
constexpr std::array<std::pair<RegType, std::u16string_view>, 6> kTypeNames = {{
    {RegType::None, u"REG_NONE"},
    {RegType::Sz, u"REG_SZ"},
    {RegType::ExpandSz, u"REG_EXPAND_SZ"},
    {RegType::Binary, u"REG_BINARY"},
    {RegType::Dword, u"REG_DWORD"},
    {RegType::MultiSz, u"REG_MULTI_SZ"},
}};

constexpr std::u16string_view kHexDigits = u"0123456789ABCDEF";

// Takes digits only, without sign or spaces. A bare 0x is too short for the prefix, stays decimal
// and fails at the x.
std::optional<std::uint32_t> ParseNumber(std::u16string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Ten digits are enough for 4294967295 and keep the sum below from overflowing 64 bits, even
    // in hex. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t number = 0;
    for (const char16_t c : text) {
        const int digit = HexValue(c);
        // HexValue knows a to f as well, so in a decimal number they are refused by the comparison
        // with the base.
        if (digit < 0 || digit >= base) return std::nullopt;
        number = number * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (number > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

// Two digits a byte; an odd count is read as if it began with a 0.
std::optional<std::vector<std::byte>> ParseHex(std::u16string_view text) {
    std::vector<std::byte> data;
    // The first digit of a pair that waits for its second, or -1 when none waits. With an odd
    // count a 0 waits from the start, so ABC becomes the bytes 0A and BC.
    int high = text.size() % 2 != 0 ? 0 : -1;
    for (const char16_t c : text) {
        const int digit = HexValue(c);
        if (digit < 0) return std::nullopt;
        if (high < 0) {
            high = digit;
            continue;
        }
        data.push_back(static_cast<std::byte>(high * 16 + digit));
        high = -1;
    }
    return data;
}

// The strings parted by the separator; a separator at the end closes the last string
// and starts no new one.
std::vector<std::u16string_view> MultiSzParts(std::u16string_view text, std::u16string_view separator) {
    // The separator must not be empty, or the search below would not advance. Only one is cut from
    // the end: with a comma, "a,b," gives a and b, while "a,," gives a and an empty string, which
    // MultiSzData refuses.
    if (text.ends_with(separator)) text.remove_suffix(separator.size());
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::u16string_view::npos ? end : end - start));
        if (end == std::u16string_view::npos) return parts;
        start = end + separator.size();
    }
}

// An empty string would end the list where it stands, so only a list that is one empty
// string may hold one.
std::optional<std::vector<std::byte>> MultiSzData(std::u16string_view text, std::u16string_view separator) {
    std::vector<std::byte> data;
    if (!text.empty()) {
        const std::vector<std::u16string_view> parts = MultiSzParts(text, separator);
        for (const std::u16string_view part : parts) {
            if (part.empty() && parts.size() > 1) return std::nullopt;
            const std::vector<std::byte> bytes = platform::SzBytes(part);
            data.insert(data.end(), bytes.begin(), bytes.end());
        }
    }
    // One UTF-16 zero after the last string ends the list. Empty text yields these two bytes
    // alone.
    data.insert(data.end(), 2, std::byte{0});
    return data;
}

std::u16string HexText(std::span<const std::byte> data) {
    std::u16string text;
    for (const std::byte b : data) {
        text += kHexDigits[std::to_integer<unsigned>(b) >> 4];
        text += kHexDigits[std::to_integer<unsigned>(b) & 0xF];
    }
    return text;
}

// The strings of a REG_MULTI_SZ joined by "\0", as the command shows them.
std::u16string MultiSzText(std::span<const std::byte> data) {
    std::u16string text;
    std::u16string current;
    for (const char16_t c : platform::FromUtf16Le(data)) {
        if (c != u'\0') {
            current += c;
            continue;
        }
        // Whatever lies behind the end of the list is not shown.
        if (current.empty()) break;  // the empty string ends the list
        if (!text.empty()) text += u"\\0";
        text += current;
        current.clear();
    }
    // Data that stops without a closing zero still shows its last string. After the break above,
    // current is empty and nothing is added.
    if (!current.empty()) text += (text.empty() ? u"" : u"\\0") + current;
    return text;
}

}  // namespace

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Digits come out lowest first, hence the insertion at the front. The width keeps the loop going
// for zero: Hex(0) is 0, and Hex(31, 4) is 001f.
std::u16string Hex(std::uint32_t number, int width) {
    constexpr std::u16string_view digits = u"0123456789abcdef";
    std::u16string text;
    for (; number != 0 || static_cast<int>(text.size()) < width; number /= 16) {
        text.insert(text.begin(), digits[number % 16]);
    }
    return text;
}

std::optional<RegType> TypeNamed(std::u16string_view name) {
    for (const auto& [type, typeName] : kTypeNames) {
        if (EqualsIgnoringCase(name, typeName)) return type;
    }
    return std::nullopt;
}

std::u16string TypeName(RegType type) {
    for (const auto& [known, name] : kTypeNames) {
        if (known == type) return std::u16string(name);
    }
    // Named where it is shown, though add takes no data of this type.
    if (type == RegType::Qword) return u"REG_QWORD";
    // For example, a type numbered 10 is shown as 0xa; TypeNamed does not take this form back.
    return u"0x" + Hex(static_cast<std::uint32_t>(type));
}

// A missing /d and an empty text are treated alike: no bytes for REG_BINARY, an empty list for
// REG_MULTI_SZ, and a refusal for REG_DWORD.
std::optional<std::vector<std::byte>> DataFromText(RegType type, std::optional<std::u16string_view> given,
                                                   std::u16string_view separator) {
    const std::u16string_view text = given.value_or(u"");
    switch (type) {
        // REG_NONE without /d is the empty text too, as Windows stores it.
        case RegType::Sz:
        case RegType::ExpandSz:
        case RegType::None:
            return platform::SzBytes(text);
        case RegType::MultiSz:
            return MultiSzData(text, separator);
        case RegType::Dword: {
            const auto number = ParseNumber(text);
            if (!number) return std::nullopt;
            std::vector<std::byte> data;
            // Lowest byte first, whatever the byte order of the host: 15 is stored as 0F 00 00 00.
            for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<std::byte>(*number >> shift));
            return data;
        }
        default:
            return ParseHex(text);
    }
}

std::u16string ShowData(const platform::RegValue& value) {
    switch (value.type) {
        case RegType::Sz:
        case RegType::ExpandSz:
            return platform::SzText(value.data);
        case RegType::MultiSz:
            return MultiSzText(value.data);
        case RegType::Dword:
            // Stored data need not have the size its type calls for; a REG_DWORD of any other
            // length is shown byte by byte.
            if (value.data.size() == 4) {
                std::uint32_t number = 0;
                // Starts at the highest byte, the last one stored, so 0F 00 00 00 reads as 0xf.
                // The index is unsigned, so it is tested before it is lowered.
                for (std::size_t i = 4; i-- > 0;) number = number << 8 | std::to_integer<std::uint32_t>(value.data[i]);
                return u"0x" + Hex(number);
            }
            return HexText(value.data);
        default:
            return HexText(value.data);
    }
}

}  // namespace reg
