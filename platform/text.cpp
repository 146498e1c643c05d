/*
 * Turns decimal text into a 32-bit integer and back. Both directions work on a 64-bit magnitude
 * with the sign kept apart, because the magnitude of the smallest int32, 2147483648, does not fit
 * in 32 bits.
 */
#include "platform/text.h"

#include <cstdint>
#include <limits>

namespace platform {

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

std::int32_t Wtol(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate the magnitude, saturating once it passes what an int32 can hold.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - u'0');
        // Clamping after each digit keeps the next multiplication far inside 64 bits, however long
        // the text is. "-2147483649" is cut to 2147483648 and negated to exactly INT32_MIN.
        if (magnitude > limit) magnitude = limit;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::u16string Itow(std::int32_t value) {
    // Work on the magnitude in 64 bits so that INT32_MIN has one.
    std::int64_t magnitude = value;
    const bool negative = magnitude < 0;
    if (negative) magnitude = -magnitude;
    char16_t digits[12];
    std::size_t n = 0;
    // Digits come out lowest first, and the body runs once even for 0, which gives "0".
    do {
        digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::u16string text;
    text.reserve(n + 1);
    if (negative) text.push_back(u'-');
    while (n > 0) text.push_back(digits[--n]);
    return text;
}

}  // namespace platform
