/*
 * Checks number reading and writing, log-line escaping, case folding, file masks and REG_SZ bytes
 * against literal expectations. Most checks are tables feeding a parameterised test whose body
 * only compares, so a new case is usually just a new row. Plain tests cover the rest, such as
 * round trips and a sweep over all UTF-16 units. The fixtures are empty and the rows share no
 * state.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using platform::FoldCase;
using platform::Itow;
using platform::MatchesMask;
using platform::Wtol;

struct WtolCase {
    // Becomes the test's name through the lambda that ends the table, as in the tables below.
    // GoogleTest accepts only unique names of ASCII letters, digits and underscores.
    const char* label;
    std::u16string text;
    std::int32_t value;
};

class WtolTest : public ::testing::TestWithParam<WtolCase> {};

TEST_P(WtolTest, ReadsLeadingNumber) {
    EXPECT_EQ(Wtol(GetParam().text), GetParam().value);
}

// The rows sit on both sides of each limit: 2147483647 is read as it is and 2147483648 is cut to
// it, while -2147483648 is still exact. The long runs of nines would overflow even 64 bits if the
// magnitude were not clamped at each digit. "- 5" gives 0 because white space is skipped only
// before the sign.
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

struct LogLineCase {
    const char* label;
    std::u16string text;
    std::u16string line;
};

class OneLogLineTest : public ::testing::TestWithParam<LogLineCase> {};

TEST_P(OneLogLineTest, WritesControlCharactersEscaped) { EXPECT_EQ(platform::OneLogLine(GetParam().text), GetParam().line); }

// Each control character becomes four visible ones, so the line feed turns into \x0A and the text
// stays on one line. The Nul row passes the length 3 because a string built from the bare literal
// would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, OneLogLineTest,
    ::testing::Values(LogLineCase{"Plain", u"ran \\Windows\\Hibernate.exe", u"ran \\Windows\\Hibernate.exe"},
                      LogLineCase{"LineEnds", u"a.exe\nVorlane: forged\r", u"a.exe\\x0AVorlane: forged\\x0D"},
                      LogLineCase{"TabAndDelete", u"\t\x7F", u"\\x09\\x7F"},
                      LogLineCase{"Nul", std::u16string(u"a\0b", 3), u"a\\x00b"},
                      LogLineCase{"NotAscii", u"Отчёт.exe", u"Отчёт.exe"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(ItowTest, WritesBaseTen) {
    EXPECT_EQ(Itow(0), u"0");
    EXPECT_EQ(Itow(15), u"15");
    EXPECT_EQ(Itow(-42), u"-42");
    EXPECT_EQ(Itow(std::numeric_limits<std::int32_t>::max()), u"2147483647");
    // Its magnitude exists only in a wider type, so negating it in 32 bits would overflow.
    EXPECT_EQ(Itow(std::numeric_limits<std::int32_t>::min()), u"-2147483648");
}

TEST(ItowTest, RoundTripsThroughWtol) {
    // The neighbours 9 and 10, 99 and 100 check the steps where the text gains a digit, and the
    // negative values check the sign in both directions.
    for (std::int32_t v : {1, 9, 10, 99, 100, 5399, -1, -100000, 123456789}) {
        EXPECT_EQ(Wtol(Itow(v)), v);
    }
}

// --- Letter case ----------------------------------------------------------------------------

struct FoldCaseRow {
    const char* label;
    std::u16string text;
    std::u16string folded;
};

class FoldCaseTest : public ::testing::TestWithParam<FoldCaseRow> {};

TEST_P(FoldCaseTest, FoldsEveryUnitByItself) {
    EXPECT_EQ(FoldCase(GetParam().text), GetParam().folded);
}

// Folding can leave the block a letter is in: µ (U+00B5) becomes the Greek μ (U+03BC), and ſ
// becomes a plain s. The titlecase ǅ folds like Ǆ, to ǆ. Cherokee goes the other way, from small
// letters to capitals. ẞ has a single-unit folding to ß, but ß itself would need two units and so
// stays.
INSTANTIATE_TEST_SUITE_P(
    Texts, FoldCaseTest,
    ::testing::Values(FoldCaseRow{"Ascii", u"Settings-42_A.Z", u"settings-42_a.z"},
                      FoldCaseRow{"Latin1", u"ÀÖØÞ×ÿµ", u"àöøþ×ÿμ"},  // the multiplication sign has no case
                      FoldCaseRow{"LatinExtendedPairs", u"ĀŁŹŸǄǅ", u"āłźÿǆǆ"},
                      FoldCaseRow{"LongS", u"ſ", u"s"},
                      FoldCaseRow{"Greek", u"ΆΣςΫϐ", u"άσσϋβ"},
                      FoldCaseRow{"Cyrillic", u"ЀЯЁѠӀ", u"ѐяёѡӏ"},
                      FoldCaseRow{"Armenian", u"ԱՖ", u"աֆ"},
                      FoldCaseRow{"LatinExtendedAdditional", u"ẠỆẞ", u"ạệß"},
                      FoldCaseRow{"FullWidth", u"ＡＺ", u"ａｚ"},
                      FoldCaseRow{"CherokeeFoldsToItsCapitals", u"ꭰ", u"Ꭰ"},
                      FoldCaseRow{"NoSingleUnitFolding", u"ßİŉ", u"ßİŉ"},
                      FoldCaseRow{"SurrogatesStay", u"\U00010400", u"\U00010400"},
                      FoldCaseRow{"Empty", u"", u""}),
    [](const auto& test) { return std::string(test.param.label); });

// Comparing folded texts relies on this: if a second folding changed a unit, a name already folded
// would no longer equal its own folding.
TEST(FoldCaseTest, AFoldedUnitFoldsToItself) {
    // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the
    // loop.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const char16_t folded = FoldCase(static_cast<char16_t>(c));
        ASSERT_EQ(FoldCase(folded), folded) << std::hex << static_cast<unsigned>(c);
    }
}

// --- File masks ------------------------------------------------------------------------------

struct MaskRow {
    const char* label;
    std::u16string mask;
    std::u16string name;
    bool matches;
};

class MaskTest : public ::testing::TestWithParam<MaskRow> {};

TEST_P(MaskTest, MatchesAsTheDeviceFileSystemDoes) {
    EXPECT_EQ(MatchesMask(GetParam().mask, GetParam().name), GetParam().matches);
}

// In "*an*a" against "banana" the first star takes "b" and the second "an". "*an" fails there
// because an "a" is left after the last "an". "readme.*" names "README" since only a dot and stars
// remain when the name ends, but for "read" the rest is still "me.*".
INSTANTIATE_TEST_SUITE_P(
    Masks, MaskTest,
    ::testing::Values(MaskRow{"Exact", u"gamma.txt", u"gamma.txt", true},
                      MaskRow{"OtherCase", u"*.ExE", u"alpha.EXE", true},
                      MaskRow{"AccentInOtherCase", u"CAFÉ.EXE", u"café.exe", true},
                      MaskRow{"CyrillicInOtherCase", u"ПРИВЕТ.EXE", u"Привет.exe", true},
                      MaskRow{"AccentIsNotTheLetter", u"cafe.exe", u"café.exe", false},
                      MaskRow{"QuestionMarkIsOneUnit", u"?eta.exe", u"beta.exe", true},
                      MaskRow{"QuestionMarkIsNotNothing", u"beta.exe?", u"beta.exe", false},
                      MaskRow{"StarIsAnyRun", u"*", u"", true},
                      MaskRow{"StarsBacktrack", u"*an*a", u"banana", true},
                      MaskRow{"StarsInARow", u"**x", u"abx", true},
                      MaskRow{"StarThenMissingEnd", u"*an", u"banana", false},
                      MaskRow{"StarDotStarWithoutExtension", u"*.*", u"README", true},
                      MaskRow{"DotStarWithoutExtension", u"readme.*", u"README", true},
                      MaskRow{"DotStarsWithoutExtension", u"readme.**", u"readme", true},
                      MaskRow{"DotStarNeedsTheName", u"readme.*", u"read", false},
                      MaskRow{"DotNames", u".*", u".hidden", true},
                      MaskRow{"DotNamesOnly", u".*", u"x", false},
                      MaskRow{"LongerMask", u"beta.exe", u"beta.ex", false}),
    [](const auto& test) { return std::string(test.param.label); });

// --- REG_SZ data -----------------------------------------------------------------------------

std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> bytes;
    for (const int v : values) bytes.push_back(static_cast<std::byte>(v));
    return bytes;
}

struct SzRow {
    const char* label;
    std::u16string text;
    std::vector<std::byte> data;
};

class SzTest : public ::testing::TestWithParam<SzRow> {};

// Each row is checked in both directions, so its data must be exactly what SzBytes writes. Data
// that can only be read belongs in StoredSzRow.
TEST_P(SzTest, WritesLittleEndianUnitsAndTheNulAndReadsThemBack) {
    EXPECT_EQ(platform::SzBytes(GetParam().text), GetParam().data);
    EXPECT_EQ(platform::SzText(GetParam().data), GetParam().text);
}

// The low byte comes first: Я (U+042F) is 2F 04, and U+1F600 is the units D83D DE00, stored as 3D
// D8 00 DE. Empty text still has the two bytes of its NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, SzTest,
    ::testing::Values(SzRow{"Ascii", u"15", Bytes({'1', 0, '5', 0, 0, 0})},
                      SzRow{"Cyrillic", u"Яa", Bytes({0x2F, 0x04, 'a', 0, 0, 0})},
                      SzRow{"SurrogatePair", u"\U0001F600", Bytes({0x3D, 0xD8, 0x00, 0xDE, 0, 0})},
                      SzRow{"Empty", u"", Bytes({0, 0})}),
    [](const auto& test) { return std::string(test.param.label); });

struct StoredSzRow {
    const char* label;
    std::vector<std::byte> data;
    std::u16string text;
};

class StoredSzTest : public ::testing::TestWithParam<StoredSzRow> {};

TEST_P(StoredSzTest, ReadsUpToTheFirstNulOrTheEnd) {
    EXPECT_EQ(platform::SzText(GetParam().data), GetParam().text);
}

// Data that SzBytes would not write: no NUL, more text behind it, or half a unit. In OddLastByte
// the lone 'b' is dropped and "a" remains.
INSTANTIATE_TEST_SUITE_P(
    Data, StoredSzTest,
    ::testing::Values(StoredSzRow{"WithoutNul", Bytes({'a', 0, 'b', 0}), u"ab"},
                      StoredSzRow{"OddLastByte", Bytes({'a', 0, 'b'}), u"a"},
                      StoredSzRow{"TextAfterTheNul", Bytes({'a', 0, 0, 0, 'b', 0}), u"a"},
                      StoredSzRow{"OneByte", Bytes({'a'}), u""},
                      StoredSzRow{"NoData", {}, u""}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(Utf16LeTest, RoundTripsEveryUnitWithoutANul) {
    // The length 5 keeps the NUL inside the text. Unlike SzText, FromUtf16Le must read past it,
    // and the unpaired surrogate D800 must come back unchanged.
    const std::u16string text(u"a\0Я\xD800\xFFFF", 5);
    const auto bytes = platform::Utf16LeBytes(text);
    EXPECT_EQ(bytes, Bytes({'a', 0, 0, 0, 0x2F, 0x04, 0x00, 0xD8, 0xFF, 0xFF}));
    EXPECT_EQ(platform::FromUtf16Le(bytes), text);
}

}  // namespace
