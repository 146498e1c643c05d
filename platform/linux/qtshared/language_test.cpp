// The user's language as the environment names it, and the texts as the build's catalogues
// give them in it.
#include "platform/linux/qtshared/language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/linux/qtshared/locale_environment.h"

namespace {

namespace language = platform::linux_host::language;

using vorlane_language_test::Environment;
using vorlane_language_test::LocaleEnvironment;

// One row of the precedence table: the variables that are set, and the language codes expected
// from them in order of preference. An empty list means that the environment asks for no language.
struct Wish {
    const char* name;
    Environment variables;
    std::vector<std::string> languages;
};

class LanguageWanted : public ::testing::TestWithParam<Wish> {};

TEST_P(LanguageWanted, ComesFromTheFirstVariableThatIsSet) {
    const Environment& variables = GetParam().variables;
    // Stands in for the process's environment, so these rows change nothing outside the test. A
    // missing variable gives null and an empty one gives "", which lets the EmptyIsNotSet row tell
    // the two apart. The pointer stays good because the row's map is not changed during the call.
    const auto lookup = [&](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(language::Wanted(lookup), GetParam().languages);
}

// The first variable with a non-empty value decides alone: LANGUAGE, LC_ALL, LC_MESSAGES, then
// LANG. "de:en_US" gives de and en, without adding ru from LC_ALL. Territory, encoding and
// modifier are dropped, so "sr_RS@latin" gives sr. C.UTF-8 in LC_ALL gives an empty list and does
// not fall through to the English LANG.
INSTANTIATE_TEST_SUITE_P(
    Precedence, LanguageWanted,
    ::testing::Values(Wish{"NoLocale", {}, {}},
                      Wish{"Lang", {{"LANG", "en_US.UTF-8"}}, {"en"}},
                      Wish{"LangRussian", {{"LANG", "ru_RU.UTF-8"}}, {"ru"}},
                      Wish{"MessagesBeforeLang", {{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {"ru"}},
                      Wish{"AllBeforeMessages", {{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, {"en"}},
                      Wish{"LanguageListFirst", {{"LANGUAGE", "de:en_US"}, {"LC_ALL", "ru_RU.UTF-8"}}, {"de", "en"}},
                      Wish{"EmptyIsNotSet", {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, {"en"}},
                      Wish{"CLocale", {{"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {}},
                      Wish{"PosixLocale", {{"LANG", "POSIX"}}, {}},
                      Wish{"Modifier", {{"LANG", "sr_RS@latin"}}, {"sr"}},
                      Wish{"LanguageAlone", {{"LANGUAGE", "EN"}}, {"en"}}),
    [](const auto& row) { return row.param.name; });

// The catalogues as the build puts them beside this test.
std::vector<std::filesystem::path> BuildFolders() { return {language::Folders().front()}; }

// Russian needs no catalogue because it is the language of the source texts. So {"ru", "en"} stays
// at ru although English is covered, {"de", "en"} passes over de to reach en, and both {"de"} and
// an empty list end at ru.
TEST(LanguageChosen, IsTheFirstWantedThatACatalogueOrTheSourceCoversElseRussian) {
    const struct {
        std::vector<std::string> wanted;
        std::string chosen;
    } cases[] = {{{"en"}, "en"}, {{"de", "en"}, "en"}, {{"de"}, "ru"}, {{}, "ru"}, {{"ru", "en"}, "ru"}};
    for (const auto& c : cases) {
        EXPECT_EQ(language::Chosen(c.wanted, BuildFolders()), c.chosen) << ::testing::PrintToString(c.wanted);
    }
    // The same wish that gave en above gives ru once the folder holds no catalogue, so the choice
    // depends on what is found there and not only on the wish.
    EXPECT_EQ(language::Chosen({"en"}, {"/nonexistent"}), "ru") << "a language without a catalogue";
}

// One row of the translation table. The name becomes part of the test's name, so it must be unique
// and made of letters and digits.
struct Shown {
    const char* name;
    Environment variables;
    std::u16string text;
    std::u16string shown;
};

class LanguageTranslated : public ::testing::TestWithParam<Shown> {};

TEST_P(LanguageTranslated, ShowsTheTextInTheLanguageOfTheEnvironment) {
    // Must be a named object that outlives the call below: it sets the real environment variables,
    // and its destructor puts the earlier values back. Rows run in one process would otherwise see
    // each other's language.
    const LocaleEnvironment environment(GetParam().variables);
    const QString text = QString::fromStdU16String(GetParam().text);
    // Both sides are compared as UTF-8 strings, which lets a failure print the text itself.
    EXPECT_EQ(language::Translated(text).toStdString(), QString::fromStdU16String(GetParam().shown).toStdString());
}

const Environment kEnglish = {{"LANG", "en_US.UTF-8"}};
const Environment kRussian = {{"LANG", "ru_RU.UTF-8"}};
// A language that the catalogues do not cover, for the rows that fall back to Russian.
const Environment kGerman = {{"LANG", "de_DE.UTF-8"}};

// The source texts are Russian but the framework's prompts are English, so each language has
// something to translate and something to leave alone. Numbers are carried over: 10 and 999 in the
// range prompt come back in the Russian sentence. A composed message is translated piece by piece,
// and the path after the label is kept as it is. A text that no catalogue knows, such as a file
// name, comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, LanguageTranslated,
    ::testing::Values(
        Shown{"EnglishCaption", kEnglish, u"Ошибка", u"Error"},
        Shown{"EnglishTextWithItsNumber", kEnglish, u"Не допустимое значение. Установленно значение по умолчанию 15",
              u"The value is not allowed. The default value 15 has been set"},
        Shown{"EnglishLines", kEnglish, u"Vorlane\nверсия 0.71\n\nПрограмма освобождает оперативную память устройства.\n\n"
                                        u"Спасибо всем, кто помогал в разработке и тестировании программы: "
                                        u"за советы, найденные ошибки и терпение.",
              u"Vorlane\nversion 0.71\n\nThe program frees the device's memory.\n\nThanks to everyone who helped to "
              u"develop and test the program: for advice, the faults found and patience."},
        Shown{"EnglishKeepsTheDialogsTitle", kEnglish, u"Vorlane Config", u"Vorlane Config"},
        Shown{"EnglishKeepsTheReportsTitle", kEnglish, u"Kestrine Hibernate 1.30", u"Kestrine Hibernate 1.30"},
        Shown{"EnglishKeepsAFigure", kEnglish, u"-1024", u"-1024"},
        Shown{"EnglishKeepsTheFrameworksPrompt", kEnglish, u"Enter an integer between 10 and 999.",
              u"Enter an integer between 10 and 999."},
        Shown{"EnglishFromLanguageOverLang", {{"LANGUAGE", "en"}, {"LANG", "ru_RU.UTF-8"}}, u"Сек", u"Sec"},
        Shown{"RussianKeepsTheText", kRussian, u"Ошибка", u"Ошибка"},
        Shown{"RussianPrompt", kRussian, u"Enter an integer.", u"Введите целое число."},
        Shown{"RussianPromptWithItsNumbers", kRussian, u"Enter an integer between 10 and 999.",
              u"Введите целое число от 10 до 999."},
        Shown{"NoLocaleIsRussian", {}, u"Enter an integer.", u"Введите целое число."},
        Shown{"NoLocaleKeepsTheText", {}, u"Удалить", u"Удалить"},
        Shown{"UncoveredLocaleIsRussian", kGerman, u"Enter an integer.", u"Введите целое число."},
        Shown{"UncoveredLocaleKeepsTheText", kGerman, u"Удалить", u"Удалить"},
        Shown{"UnknownTextIsKept", kEnglish, u"Drowsel.exe", u"Drowsel.exe"},
        Shown{"EnglishSentenceAndItsReason", kEnglish,
              u"Изменение не сохранено. Реестр занят другой программой, попробуйте ещё раз.",
              u"The change was not saved. Another program holds the registry; try again."},
        Shown{"EnglishLabelAndAPath", kEnglish, u"Ошибка!Нет доступа к реестру: /home/a/Windows/registry.db",
              u"Error! No access to the registry: /home/a/Windows/registry.db"},
        Shown{"EnglishSentenceLabelAndAPath", kEnglish, u"Изменение не сохранено. Нет доступа к реестру: /r.db",
              u"The change was not saved. No access to the registry: /r.db"},
        Shown{"RussianKeepsAComposedText", kRussian, u"Изменение не сохранено. Нет доступа к реестру: /r.db",
              u"Изменение не сохранено. Нет доступа к реестру: /r.db"}),
    [](const auto& row) { return row.param.name; });

// The catalogue knows the framework's prompts as the framework words them.
TEST(LanguageTranslated, KnowsTheFrameworksPromptsAsItWritesThem) {
    // Russian is the setting in which these English prompts must change, so a prompt missing from
    // the catalogue shows up as untranslated text.
    const LocaleEnvironment environment(kRussian);
    // The prompt comes from the framework's own constant, not from a copy, so rewording it there
    // without the catalogue fails here.
    EXPECT_EQ(language::Translated(QString::fromStdU16String(std::u16string(platform::kParseIntPrompt))).toStdString(),
              "Введите целое число.");
    // A negative lower bound and the largest 32-bit signed integer check that the sign and all ten
    // digits survive the translation.
    EXPECT_EQ(language::Translated(QString::fromStdU16String(platform::RangePrompt(-5, 2147483647))).toStdString(),
              "Введите целое число от -5 до 2147483647.");
}

}  // namespace
