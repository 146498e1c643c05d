#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using platform::Itow;
using platform::Wtol;

struct WtolCase {
    std::u16string text;
    std::int32_t value;
};

class WtolTest : public ::testing::TestWithParam<WtolCase> {};

TEST_P(WtolTest, ReadsLeadingNumber) {
    EXPECT_EQ(Wtol(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WtolTest,
    ::testing::Values(WtolCase{u"30", 30}, WtolCase{u"30abc", 30}, WtolCase{u"abc", 0},
                      WtolCase{u"", 0}, WtolCase{u" -7", -7}, WtolCase{u"\t\n+12", 12},
                      WtolCase{u"-", 0}, WtolCase{u"- 5", 0}, WtolCase{u"007", 7},
                      WtolCase{u"2147483647", 2147483647},
                      WtolCase{u"2147483648", std::numeric_limits<std::int32_t>::max()},
                      WtolCase{u"-2147483648", std::numeric_limits<std::int32_t>::min()},
                      WtolCase{u"-2147483649", std::numeric_limits<std::int32_t>::min()},
                      WtolCase{u"99999999999999999999999999", std::numeric_limits<std::int32_t>::max()},
                      WtolCase{u"-99999999999999999999999999", std::numeric_limits<std::int32_t>::min()},
                      WtolCase{u"４２", 0}));  // full-width digits are not digits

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
