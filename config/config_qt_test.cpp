// The configuration dialog on the Linux back end, under Qt's offscreen platform: built from
// template 102 with every control where its dialog units put it, and a tab switch by a user
// that shows exactly that page's controls.
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "config/config_dialog.h"
#include "config/dialog_template.h"
#include "platform/linux/qtshared/locale_environment.h"
#include "store/settings.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace config;

class ConfigOnQt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        root_.emplace("vorlane-config-qt");
        std::filesystem::create_directories(root_->Path() / "Windows");
        ::setenv("VORLANE_DEVICE_ROOT", root_->Path().c_str(), 1);
        store::WriteSetting(store::kSettingsKey, store::kTimeValue, u"120");
        store::WriteSetting(store::kExceptionsKey, store::kIndexValue, u"0");
        store::WriteSetting(store::kWatchKey, store::kIndexValue, u"0");
        store::WriteSetting(store::kMemoryKey, store::kMemoryBeforeValue, u"0");
    }
    static void TearDownTestSuite() { root_.reset(); }

    static QWidget* TopLevel() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowTitle() == QStringLiteral("Vorlane Config")) return widget;
        }
        return nullptr;
    }

    static QWidget* Control(int id) { return TopLevel()->findChild<QWidget*>(QString::number(id)); }

    static std::set<int> VisibleControls() {
        std::set<int> ids;
        for (const auto& control : ConfigTemplate().controls) {
            if (!Control(control.id)->isHidden()) ids.insert(control.id);
        }
        return ids;
    }

    // Runs the dialog with `user` driving it from inside its loop, then closes it.
    static void Run(const std::function<void()>& user) {
        ConfigDialog dialog;
        QTimer::singleShot(0, [&] {
            user();
            QTest::keyClick(TopLevel(), Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    }

    static inline std::optional<vorlane_test::TempFolder> root_;
};

TEST_F(ConfigOnQt, BuildsEveryControlOfTemplate102AtItsDialogUnits) {
    Run([] {
        ASSERT_NE(TopLevel(), nullptr);
        EXPECT_EQ(TopLevel()->size(), QSize(240, 320));
        for (const auto& control : ConfigTemplate().controls) {
            QWidget* widget = Control(control.id);
            ASSERT_NE(widget, nullptr) << control.id;
            const platform::Rect pixels = platform::MapDialogRect(control.units);
            EXPECT_EQ(widget->geometry(), QRect(pixels.left, pixels.top, pixels.Width(), pixels.Height())) << control.id;
            EXPECT_EQ(!widget->isHidden(), control.visible) << control.id;
        }
    });
}

TEST_F(ConfigOnQt, ATabTapShowsExactlyThatPage) {
    const std::set<int> monitoring = {IDC_STATE,       IDC_MONITOR_TITLE, IDC_FREED_HEADING, IDC_BEFORE_LABEL,
                                      IDC_AFTER_LABEL, IDC_BEFORE,        IDC_BEFORE_UNIT,   IDC_AFTER,
                                      IDC_AFTER_UNIT,  IDC_FREED_LABEL,   IDC_FREED,         IDC_FREED_UNIT,
                                      IDC_TABS};
    Run([&] {
        auto* tabs = qobject_cast<QTabBar*>(Control(IDC_TABS));
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 5);
        EXPECT_EQ(tabs->tabText(3), QStringLiteral("Мониторинг"));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        EXPECT_EQ(tabs->currentIndex(), 1);
        EXPECT_EQ(VisibleControls(), (std::set<int>{IDC_TABS, IDC_ALL_APPS, IDC_EXCEPTIONS, IDC_ADD_EXCEPTION,
                                                    IDC_DELETE_EXCEPTION, IDC_REFRESH}));
        tabs->setCurrentIndex(3);
        EXPECT_EQ(VisibleControls(), monitoring);
        tabs->setCurrentIndex(4);
        EXPECT_EQ(VisibleControls(), (std::set<int>{IDC_TABS, IDC_ABOUT}));
    });
}

TEST_F(ConfigOnQt, TabRowLiesAboveTheAboutTextWhereTheyMeet) {
    Run([] {
        auto* tabs = qobject_cast<QTabBar*>(Control(IDC_TABS));
        tabs->setCurrentIndex(4);
        const QRect overlap = tabs->geometry().intersected(Control(IDC_ABOUT)->geometry());
        ASSERT_FALSE(overlap.isEmpty());
        EXPECT_EQ(Control(IDC_TABS)->parentWidget()->childAt(overlap.center()), tabs);
    });
}

TEST_F(ConfigOnQt, ControlsSayTheirTextsToAssistiveTechnology) {
    Run([] {
        for (const int id : {IDC_APPLY, IDC_START, IDC_STATE}) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(Control(id));
            ASSERT_NE(face, nullptr) << id;
            EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << id;
        }
        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(Control(IDC_PERIOD));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(QAccessible::Value), QStringLiteral("120"));
    });
}

// The first and last columns of `image` with ink: pixels much darker than the page's light
// background; none when nothing is drawn.
std::optional<std::pair<int, int>> InkColumns(const QImage& image) {
    std::optional<std::pair<int, int>> ink;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) >= 128) continue;
            ink = ink ? std::pair{ink->first, x} : std::pair{x, x};
            break;
        }
    }
    return ink;
}

int InkWidth(const std::optional<std::pair<int, int>>& ink) { return ink ? ink->second - ink->first + 1 : 0; }

// `text` drawn alone, unclipped, in `font`: the width its ink takes.
int TextInkWidth(const QString& text, const QFont& font, int height) {
    QImage page(400, height, QImage::Format_RGB32);
    page.fill(QColor(230, 230, 230));
    QPainter painter(&page);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(10, 0, 380, height), Qt::AlignLeft | Qt::AlignTop, text);
    painter.end();
    return InkWidth(InkColumns(page));
}

struct FigureCase {
    const char* before;
    const char* after;
    std::array<QString, 3> shown;  // 1025, 1027, 1030
};

// The figures the service's cycle can leave, of 6 to 11 characters: each one's label paints
// all of its text, which ends at the label's right edge, where its unit begins.
TEST_F(ConfigOnQt, FiguresPaintEveryCharacterBesideTheirUnits) {
    const std::array<FigureCase, 4> cases = {{
        {"123456", "234567", {"123456", "234567", "111111"}},
        {"23937717", "23690937", {"23937717", "23690937", "-246780"}},
        {"1000000000", "1", {"1000000000", "1", "-999999999"}},
        {"9999999999", "", {"2147483647", "0", "-2147483647"}},
    }};
    constexpr std::array<std::pair<int, int>, 3> kFigures = {
        {{IDC_BEFORE, IDC_BEFORE_UNIT}, {IDC_AFTER, IDC_AFTER_UNIT}, {IDC_FREED, IDC_FREED_UNIT}}};
    Run([&] {
        qobject_cast<QTabBar*>(Control(IDC_TABS))->setCurrentIndex(3);
        for (const FigureCase& figures : cases) {
            SCOPED_TRACE(figures.before);
            store::WriteSetting(store::kMemoryKey, store::kMemoryBeforeValue, QString(figures.before).toStdU16String());
            store::WriteSetting(store::kMemoryKey, store::kMemoryAfterValue, QString(figures.after).toStdU16String());
            const auto shown = [&] {
                for (std::size_t i = 0; i < kFigures.size(); ++i) {
                    if (qobject_cast<QLabel*>(Control(kFigures[i].first))->text() != figures.shown[i]) return false;
                }
                return true;
            };
            // The next tick shows them.
            ASSERT_TRUE(QTest::qWaitFor(shown, 5000));
            for (std::size_t i = 0; i < kFigures.size(); ++i) {
                auto* label = qobject_cast<QLabel*>(Control(kFigures[i].first));
                SCOPED_TRACE(label->text().toStdString());
                const QRect unit = Control(kFigures[i].second)->geometry();
                EXPECT_EQ(label->geometry().right() + 1, unit.left());
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
                const auto ink = InkColumns(label->grab().toImage());
                ASSERT_TRUE(ink.has_value());
                EXPECT_GT(ink->first, 0) << "cut off on the left";
                EXPECT_GE(ink->second, label->width() - 3) << "not beside its unit";
                EXPECT_NEAR(InkWidth(ink), TextInkWidth(label->text(), label->font(), label->height()), 1);
            }
        }
    });
}

// --- The user's language --------------------------------------------------------------------

using vorlane_language_test::Environment;
using vorlane_language_test::LocaleEnvironment;

// What the dialog shows of a few of its texts: a button, a static, a tab and a heading.
struct Texts {
    std::string apply;
    std::string seconds;
    std::string firstTab;
    std::string exceptionsHeading;
};

void PrintTo(const Texts& texts, std::ostream* out) {
    *out << texts.apply << " | " << texts.seconds << " | " << texts.firstTab << " | " << texts.exceptionsHeading;
}

bool operator==(const Texts& a, const Texts& b) {
    return a.apply == b.apply && a.seconds == b.seconds && a.firstTab == b.firstTab &&
           a.exceptionsHeading == b.exceptionsHeading;
}

const Texts kRussianTexts = {"Применить", "Сек", "Настройки", "Исключения"};
const Texts kEnglishTexts = {"Apply", "Sec", "Settings", "Exceptions"};

struct Locale {
    const char* name;
    Environment variables;
    const Texts* texts;
};

class ConfigInLanguage : public ConfigOnQt, public ::testing::WithParamInterface<Locale> {};

TEST_P(ConfigInLanguage, ShowsItsTextsInTheLanguageTheEnvironmentNamesAndKeepsItsTitle) {
    const LocaleEnvironment environment(GetParam().variables);
    Run([] {
        ASSERT_NE(TopLevel(), nullptr) << "the title changed";
        auto* exceptions = qobject_cast<QTreeWidget*>(Control(IDC_EXCEPTIONS));
        ASSERT_NE(exceptions, nullptr);
        const Texts shown = {qobject_cast<QPushButton*>(Control(IDC_APPLY))->text().toStdString(),
                             qobject_cast<QLabel*>(Control(IDC_SECONDS))->text().toStdString(),
                             qobject_cast<QTabBar*>(Control(IDC_TABS))->tabText(0).toStdString(),
                             exceptions->headerItem()->text(0).toStdString()};
        EXPECT_EQ(shown, *GetParam().texts);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ConfigInLanguage,
    ::testing::Values(Locale{"English", {{"LANG", "en_US.UTF-8"}}, &kEnglishTexts},
                      Locale{"Russian", {{"LANG", "ru_RU.UTF-8"}}, &kRussianTexts},
                      Locale{"NoLocale", {}, &kRussianTexts},
                      Locale{"UncoveredLanguage", {{"LANG", "de_DE.UTF-8"}}, &kRussianTexts},
                      Locale{"CLocale", {{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, &kRussianTexts},
                      Locale{"LanguageBeforeAll", {{"LANGUAGE", "en"}, {"LC_ALL", "ru_RU.UTF-8"}}, &kEnglishTexts},
                      Locale{"LanguageListToACoveredOne", {{"LANGUAGE", "de:en"}, {"LANG", "ru_RU.UTF-8"}}, &kEnglishTexts},
                      Locale{"AllBeforeMessages", {{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, &kRussianTexts},
                      Locale{"MessagesBeforeLang", {{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, &kEnglishTexts}),
    [](const auto& row) { return row.param.name; });

}  // namespace
