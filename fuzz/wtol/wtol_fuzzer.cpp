// `_wtol` on any UTF-16 text, against the C library's strtoll on the same text; and
// `_itow` read back by `_wtol`.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/check.h"
#include "platform/text.h"

namespace {

// The text as the C library reads it: every character outside ASCII, and NUL, becomes
// one that is neither white space, a sign nor a digit.
std::string Narrow(std::u16string_view text) {
    std::string narrow;
    for (const char16_t c : text) narrow.push_back(c == 0 || c > 0x7F ? '#' : static_cast<char>(c));
    return narrow;
}

std::int32_t Reference(std::u16string_view text) {
    const std::string narrow = Narrow(text);
    const long long value = std::strtoll(narrow.c_str(), nullptr, 10);
    constexpr long long low = std::numeric_limits<std::int32_t>::min();
    constexpr long long high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < low ? low : value > high ? high : value);
}

std::u16string Utf16Le(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = Utf16Le(data, size);
    fuzz::Expect(platform::Wtol(text) == Reference(text), "Wtol reads the text as strtoll does, clamped to 32 bits");

    std::int32_t number = 0;
    std::memcpy(&number, data, std::min(size, sizeof number));
    const std::u16string written = platform::Itow(number);
    fuzz::Expect(Narrow(written) == std::to_string(number), "Itow writes the number as to_string does");
    fuzz::Expect(platform::Wtol(written) == number, "Wtol reads back what Itow wrote");
    return 0;
}
