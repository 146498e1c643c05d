/*
 * Checks that lstrcmpW gives different texts one strict order in whatever locale the run has, and
 * that the order follows LC_ALL, LC_COLLATE and LANG. The first suite compares in the test's own
 * process. The second sets the three variables, compares in a child process and judges by its exit
 * code. The environment is shared by the whole process, so the second fixture saves it before each
 * row and puts it back afterwards.
 */
#include "platform/collate.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::lstrcmpW;

// Reduces a result to -1, 0 or 1, since lstrcmpW promises a sign and no size: 7 gives 1 - 0 = 1,
// and -3 gives 0 - 1 = -1.
int Sign(int value) { return (value > 0) - (value < 0); }

// --- Whatever the locale ---------------------------------------------------------------------

struct DistinctCase {
    // Also the end of the test's name, so it has to be unique in its suite and hold no spaces or
    // punctuation.
    const char* label;
    std::u16string first;
    std::u16string second;
};

// GoogleTest finds this by the argument's type and prints the label for a row instead of its raw
// bytes.
void PrintTo(const DistinctCase& test, std::ostream* out) { *out << test.label; }

class DistinctTextsTest : public ::testing::TestWithParam<DistinctCase> {};

TEST_P(DistinctTextsTest, AreOrderedOneWayAndNeverEqual) {
    const auto& [label, first, second] = GetParam();
    const int forward = lstrcmpW(first, second);
    EXPECT_NE(forward, 0);
    EXPECT_EQ(Sign(lstrcmpW(second, first)), -Sign(forward));
    EXPECT_EQ(lstrcmpW(first, first), 0);
}

// The case rows are settled by the collator. The canonical and ignorable rows get 0 from it and
// reach the code unit comparison: U+00E9 against "e" (U+0065) gives 1, and "b" (U+0062) against
// U+00AD gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DistinctTextsTest,
    ::testing::Values(DistinctCase{"CaseOnly", u"notes.exe", u"Notes.exe"},
                      DistinctCase{"CaseOfOneLetter", u"Setup.EXE", u"Setup.exe"},
                      DistinctCase{"CyrillicCase", u"программа.exe", u"Программа.exe"},
                      // The same letter composed and decomposed: the collator sees one text.
                      DistinctCase{"CanonicalEquivalents", u"caf\u00e9.exe", u"cafe\u0301.exe"},
                      DistinctCase{"IgnorableCharacter", u"ab.exe", u"a\u00adb.exe"},
                      DistinctCase{"Prefix", u"app", u"app.exe"}),
    [](const auto& row) { return std::string(row.param.label); });

// --- The locale of the environment -------------------------------------------------------------

struct LocaleCase {
    const char* label;
    // In these three, nullopt removes the variable while "" sets it to nothing; both make the
    // lookup go on to the next one.
    std::optional<std::string> lcAll;
    std::optional<std::string> lcCollate;
    std::optional<std::string> lang;
    std::u16string before;  // sorts before `after` in that locale
    std::u16string after;
    bool needsRussian = false;
};

void PrintTo(const LocaleCase& test, std::ostream* out) { *out << test.label; }

void SetOrUnset(const char* variable, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(variable, value->c_str(), 1);
    } else {
        ::unsetenv(variable);
    }
}

// ICU opens a collator even for a language it lacks, falling back to the root order with
// U_USING_DEFAULT_WARNING. That warning counts as success, so it is tested separately.
bool HasRussianCollation() {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("ru", &status);
    const bool found = U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING;
    if (collator != nullptr) ucol_close(collator);
    return found;
}

class CollationLocaleTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override {
        for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
            const char* value = std::getenv(variable);
            // Copied into a string because a later setenv may invalidate getenv's pointer. The
            // order of the pushes fixes the indexes that TearDown uses.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        SetOrUnset("LC_ALL", saved_[0]);
        SetOrUnset("LC_COLLATE", saved_[1]);
        SetOrUnset("LANG", saved_[2]);
    }

private:
    std::vector<std::optional<std::string>> saved_;
};

// The collator is made once per process, at the first comparison, so every case compares in
// a process of its own.
TEST_P(CollationLocaleTest, OrdersAsTheChosenLocale) {
    const LocaleCase& c = GetParam();
    if (c.needsRussian && !HasRussianCollation()) GTEST_SKIP() << "ICU has no Russian collation here";
    // The threadsafe style runs the test program anew for the child. A plain fork would inherit
    // any collator that earlier tests had already made, and the row's locale would be ignored.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SetOrUnset("LC_ALL", c.lcAll);
    SetOrUnset("LC_COLLATE", c.lcCollate);
    SetOrUnset("LANG", c.lang);
    // The child exits with 0 only if both directions come out right, so a result of 0 either way
    // fails. The empty pattern accepts any output; the printed numbers are there to explain a
    // failure.
    EXPECT_EXIT(
        {
            const int order = lstrcmpW(c.before, c.after);
            const int reverse = lstrcmpW(c.after, c.before);
            std::fprintf(stderr, "orders %d and %d\n", order, reverse);
            std::exit(order < 0 && reverse > 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The lookup cuts this at the dot and asks ICU for "ru_RU".
const std::string kRussian = "ru_RU.UTF-8";

// The root rows with "apple.exe" would pass under plain code unit order too. The one with "ёж.exe"
// would not: "ё" is U+0451 and "ж" is U+0436, so only a real collation puts "ё" first.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollationLocaleTest,
    ::testing::Values(
        // With no language, Latin comes before Cyrillic; "ё" stands after "е" as a letter,
        // though its code unit is the last of the alphabet.
        LocaleCase{"NoneSetIsRoot", std::nullopt, std::nullopt, std::nullopt, u"apple.exe", u"яблоко.exe"},
        LocaleCase{"RootKeepsYoBeforeZhe", std::nullopt, std::nullopt, std::nullopt, u"ёж.exe", u"жук.exe"},
        LocaleCase{"PosixIsRoot", std::nullopt, std::nullopt, "POSIX", u"apple.exe", u"яблоко.exe"},
        LocaleCase{"CUtf8IsRoot", std::nullopt, std::nullopt, "C.UTF-8", u"apple.exe", u"яблоко.exe"},
        // Russian puts its own script first.
        LocaleCase{"Lang", std::nullopt, std::nullopt, kRussian, u"яблоко.exe", u"apple.exe", true},
        LocaleCase{"CollateBeforeLang", std::nullopt, kRussian, "C", u"яблоко.exe", u"apple.exe", true},
        LocaleCase{"AllBeforeCollate", "C", kRussian, kRussian, u"apple.exe", u"яблоко.exe"},
        LocaleCase{"EmptyAllIsPassedOver", "", kRussian, std::nullopt, u"яблоко.exe", u"apple.exe", true},
        LocaleCase{"RussianKeepsYoBeforeZhe", std::nullopt, std::nullopt, kRussian, u"ёж.exe", u"жук.exe", true}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
