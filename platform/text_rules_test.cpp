// The device's text rules as each back end applies them: the same tables run against the
// fake device and against Linux, so that a test that passes on the fake describes what
// Linux does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/text_rules_test.h"

namespace {

using Names = std::vector<std::u16string>;

// --- Registry names -------------------------------------------------------------------------

struct NameCase {
    // Names the test and also the registry key the case works under, so it must be unique in the
    // table and made of ASCII letters and digits.
    const char* label;
    std::u16string written;
    std::u16string asked;
    bool same;
};

class RegistryNameRule : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override { text_rules_test::ResetDevice(); }
};

// Uses one name for both a key and a value in it, then looks each up by the other spelling. Rows
// with same false demand that both lookups fail, so folding too much is caught as well as folding
// too little.
TEST_P(RegistryNameRule, FindsKeysAndValuesUnderEverySpellingOfTheName) {
    const NameCase& row = GetParam();
    const std::string label = row.label;
    // The label is ASCII, so copying it char by char widens it correctly. A base key for each case
    // leaves just one child to expect below, even where the device is not emptied between tests.
    const std::u16string base = u"TextRules\\Names\\" + std::u16string(label.begin(), label.end());
    const auto written = platform::RegCreateKey(base + u"\\" + row.written);
    ASSERT_TRUE(written);
    ASSERT_TRUE(platform::RegSetValue(*written, row.written, platform::RegType::Sz, platform::SzBytes(u"x")));

    const auto asked = platform::RegOpenKey(base + u"\\" + row.asked);
    EXPECT_EQ(asked.has_value(), row.same);
    EXPECT_EQ(platform::RegQueryValue(*written, row.asked).has_value(), row.same);
    // The name stays as first written, whichever spelling finds it.
    const auto parent = platform::RegOpenKey(base);
    ASSERT_TRUE(parent);
    EXPECT_EQ(platform::RegEnumKeys(*parent), Names{row.written});
}

// Σ, σ and the final ς count as one letter, and ÿ pairs with Ÿ outside Latin-1. U+10400 and
// U+10428 are a case pair, yet their units D801 DC00 and D801 DC28 stay different because
// surrogates are not folded.
INSTANTIATE_TEST_SUITE_P(
    Names, RegistryNameRule,
    ::testing::Values(NameCase{"Ascii", u"Settings", u"sETTINGS", true},
                      NameCase{"Latin1", u"ÄrgerÖlÜbelÞÿ", u"äRGERöLüBELþŸ", true},
                      NameCase{"LatinExtended", u"ŁódźŒ", u"łÓDŹœ", true},
                      NameCase{"LatinExtendedAdditional", u"Tiếng Việt", u"TIẾNG VIỆT", true},
                      NameCase{"Greek", u"ΣοφίαΟΔΟΣ", u"σΟΦΊΑοδος", true},
                      NameCase{"Cyrillic", u"НастройкиЁЇ", u"нАСТРОЙКИёї", true},
                      NameCase{"CyrillicBeyondTheBasicLetters", u"Ђурђевак", u"ђУРЂЕВАК", true},
                      NameCase{"Armenian", u"Հայերեն", u"հԱՅԵՐԵՆ", true},
                      NameCase{"FullWidth", u"ＡＢＣ", u"ａｂｃ", true},
                      NameCase{"AccentIsALetterOfItsOwn", u"Cafe", u"CAFÉ", false},
                      NameCase{"SharpSIsNotTwoLetters", u"Straße", u"STRASSE", false},
                      NameCase{"BeyondTheBasicPlaneUnitsStay", u"\U00010400", u"\U00010428", false}),
    [](const auto& test) { return std::string(test.param.label); });

// --- File masks ------------------------------------------------------------------------------

struct MaskCase {
    const char* label;
    std::u16string mask;
    Names names;  // sorted
};

const std::u16string_view kFiles[] = {u"café.exe", u"Alpha.EXE", u"README", u"Привет.exe", u"οδος.txt", u"Straße.exe"};

class FileMaskRule : public ::testing::TestWithParam<MaskCase> {
protected:
    void SetUp() override {
        text_rules_test::ResetDevice();
        for (const std::u16string_view name : kFiles) text_rules_test::AddFile(u"\\TextRules\\" + std::u16string(name));
    }

    static Names Found(std::u16string_view mask) {
        Names names;
        platform::FindData data;
        auto find = platform::FindFirstFile(u"\\TextRules\\" + std::u16string(mask), data);
        // When the first search finds nothing, more starts false, so neither *find nor data is
        // read and the result is empty.
        for (bool more = find.has_value(); more; more = platform::FindNextFile(*find, data)) {
            names.push_back(data.cFileName);
        }
        // Back ends may enumerate in different orders. Sorting by UTF-16 unit removes that
        // difference, and the expected lists must be written in the same order.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(FileMaskRule, ReportsTheNamesTheMaskMatches) {
    EXPECT_EQ(Found(GetParam().mask), GetParam().names);
}

// In unit order the capitals precede "café.exe", and Greek (U+03BF) precedes Cyrillic (U+041F).
const Names kAll = {u"Alpha.EXE", u"README", u"Straße.exe", u"café.exe", u"οδος.txt", u"Привет.exe"};

// For "a*a.*" the star stands for "lph" in Alpha.EXE. "README?" finds nothing because the question
// mark needs one more unit.
INSTANTIATE_TEST_SUITE_P(
    Masks, FileMaskRule,
    ::testing::Values(MaskCase{"Star", u"*", kAll}, MaskCase{"StarDotStar", u"*.*", kAll},
                      MaskCase{"Extension", u"*.exe", {u"Alpha.EXE", u"Straße.exe", u"café.exe", u"Привет.exe"}},
                      MaskCase{"AccentedInAnotherCase", u"CAFÉ.EXE", {u"café.exe"}},
                      MaskCase{"QuestionMarkAndAccent", u"?AFÉ.*", {u"café.exe"}},
                      MaskCase{"GreekFinalSigma", u"ΟΔΟΣ.TXT", {u"οδος.txt"}},
                      MaskCase{"CyrillicInAnotherCase", u"пРИВЕТ.*", {u"Привет.exe"}},
                      MaskCase{"NameWithoutExtension", u"readme.*", {u"README"}},
                      MaskCase{"StarsBetweenLetters", u"a*a.*", {u"Alpha.EXE"}},
                      MaskCase{"SharpSIsNotTwoLetters", u"STRASSE.EXE", {}},
                      MaskCase{"LongerThanTheName", u"README?", {}},
                      MaskCase{"NoMatch", u"*.dll", {}}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
