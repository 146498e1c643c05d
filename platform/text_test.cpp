#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using platform::Itow;
using platform::Wtol;

struct WtolCase {
    const char* label;
    std::u16string text;
    std::int32_t value;
};

class WtolTest : public ::testing::TestWithParam<WtolCase> {};

TEST_P(WtolTest, ReadsLeadingNumber) {
    EXPECT_EQ(Wtol(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WtolTest,
    ::testing::Values(WtolCase{"Number", u"30", 30}, WtolCase{"DigitsThenLetters", u"30abc", 30},
                      WtolCase{"Letters", u"abc", 0}, WtolCase{"Empty", u"", 0},
                      WtolCase{"SpaceAndMinus", u" -7", -7}, WtolCase{"WhiteSpaceAndPlus", u"\t\n+12", 12},
                      WtolCase{"MinusAlone", u"-", 0}, WtolCase{"SpaceAfterMinus", u"- 5", 0},
                      WtolCase{"LeadingZeros", u"007", 7}, WtolCase{"Largest", u"2147483647", 2147483647},
                      WtolCase{"AboveLargest", u"2147483648", std::numeric_limits<std::int32_t>::max()},
                      WtolCase{"Smallest", u"-2147483648", std::numeric_limits<std::int32_t>::min()},
                      WtolCase{"BelowSmallest", u"-2147483649", std::numeric_limits<std::int32_t>::min()},
                      WtolCase{"FarAboveLargest", u"99999999999999999999999999",
                               std::numeric_limits<std::int32_t>::max()},
                      WtolCase{"FarBelowSmallest", u"-99999999999999999999999999",
                               std::numeric_limits<std::int32_t>::min()},
                      WtolCase{"FullWidthDigits", u"４２", 0}),  // full-width digits are not digits
    [](const auto& test) { return std::string(test.param.label); });

TEST(ItowTest, WritesBaseTen) {
    EXPECT_EQ(Itow(0), u"0");
    EXPECT_EQ(Itow(15), u"15");
    EXPECT_EQ(Itow(-42), u"-42");
    EXPECT_EQ(Itow(std::numeric_limits<std::int32_t>::max()), u"2147483647");
    EXPECT_EQ(Itow(std::numeric_limits<std::int32_t>::min()), u"-2147483648");
}

TEST(ItowTest, RoundTripsThroughWtol) {
    for (std::int32_t v : {1, 9, 10, 99, 100, 5399, -1, -100000, 123456789}) {
        EXPECT_EQ(Wtol(Itow(v)), v);
    }
}

}  // namespace
