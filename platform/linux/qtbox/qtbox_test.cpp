// The box library inside a program that has its own Qt application (as the configuration
// program has), under Qt's offscreen platform: what a box shows, in which font, and where.
#include "platform/linux/qtbox/qtbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/qtshared/form.h"
#include "platform/linux/qtshared/locale_environment.h"

namespace {

namespace qt_form = platform::linux_host::qt_form;
using vorlane_language_test::Environment;
using vorlane_language_test::LocaleEnvironment;

// Runs each parameterised case against one QApplication that lives for the whole suite. A case
// sets the locale, may show an owner widget, and calls vorlane_qtbox_show on the application's own
// thread, which waits there in a nested event loop. A timer queued beforehand fires inside that
// loop, copies the box's state into a Seen and dismisses the box, so the call returns and the
// checks run on the copy. The application must exist before the first box, because TheHost settles
// its choice once per process.
class QtBoxInProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt reads this variable while QApplication is constructed, so it has to be set first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they must outlive this function.
        static int argc = 1;
        static char name[] = "vorlane_qtbox_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    static void TearDownTestSuite() { application_.reset(); }

    static inline std::unique_ptr<QApplication> application_;
};

// What a shown box was.
struct Seen {
    QString title;
    QString text;
    QFont font;
    QRect geometry;
};

// Shows the box on the application's thread, takes what it shows and dismisses it.
std::optional<Seen> ShowAndSee(const VorlaneBoxRequest& request) {
    std::optional<Seen> seen;
    // Queued before the blocking call below. Open shows the box before the nested loop starts, so
    // the box is already visible when this fires.
    QTimer::singleShot(0, [&seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // The owner widget is a top-level widget too; the cast filters it out.
            if (box == nullptr || !box->isVisible()) continue;
            seen = Seen{box->windowTitle(), box->text(), box->font(), box->frameGeometry()};
            // Emits finished, whose handler quits the waiting loop and deletes the box later, so
            // the values are copied first.
            box->done(QMessageBox::Ok);
        }
    });
    EXPECT_EQ(vorlane_qtbox_show(&request), 1);
    return seen;
}

struct Case {
    // Becomes the test name's suffix, so it must be unique and hold only characters gtest accepts.
    const char* name;
    Environment locale;
    std::optional<QRect> owner;
    std::string caption;
    std::string text;
    std::string title;  // as shown
    std::string shown;  // the text as shown, its line breaks as blanks
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class QtBoxShows : public QtBoxInProgram, public ::testing::WithParamInterface<Case> {};

TEST_P(QtBoxShows, ItsTextsInTheLanguageInTheDialogsFontCentredOnItsOwnerWithinTheDevicesWidth) {
    const Case& c = GetParam();
    // Translated reads the environment anew for each text, so this must be in place before the box
    // is built.
    const LocaleEnvironment locale(c.locale);
    std::unique_ptr<QWidget> owner;
    if (c.owner) {
        owner = std::make_unique<QWidget>();
        owner->setGeometry(*c.owner);
        owner->show();
    }
    const VorlaneBoxRequest request{c.caption.c_str(), c.text.c_str(), 0, 0, owner.get(), nullptr, nullptr};
    const auto seen = ShowAndSee(request);
    ASSERT_TRUE(seen) << "no box";

    EXPECT_EQ(seen->title.toStdString(), c.title);
    // Collapses each run of white space to one blank, so "(before)\r\n7 KB" and lines broken by
    // Wrapped compare alike.
    EXPECT_EQ(seen->text.simplified().toStdString(), c.shown);
    const QFont dialog = qt_form::DialogFont();
    EXPECT_EQ(seen->font.family(), dialog.family());
    EXPECT_EQ(seen->font.pixelSize(), dialog.pixelSize());
    EXPECT_EQ(seen->font.stretch(), dialog.stretch());
    EXPECT_LE(seen->geometry.width(), qt_form::kFormWidth);
    const QRect around = c.owner ? owner->frameGeometry() : QGuiApplication::primaryScreen()->availableGeometry();
    // Holds only where Place need not push the box back onto the screen, so owners must lie clear
    // of its edges.
    EXPECT_NEAR(seen->geometry.center().x(), around.center().x(), 1);
    EXPECT_NEAR(seen->geometry.center().y(), around.center().y(), 1);
}

// LANG is the last variable Wanted consults, so it counts only while the other three are unset or
// empty.
const Environment kEnglish = {{"LANG", "en_US.UTF-8"}};
const Environment kRussian = {{"LANG", "ru_RU.UTF-8"}};

// The last case names no language: Chosen falls back to "ru", whose catalogue is still consulted,
// so the English prompt appears in Russian with 10 and 999 kept.
INSTANTIATE_TEST_SUITE_P(
    Boxes, QtBoxShows,
    ::testing::Values(
        Case{"ServiceBoxInEnglish", kEnglish, std::nullopt, "Ошибка!!!", "Ошибка!Не найден RegKey!Программа завершена.",
             "Error!!!", "Error! RegKey not found! The program ends."},
        Case{"ServiceBoxInRussian", kRussian, std::nullopt, "Ошибка!!!", "Ошибка!Не найден RegKey!Программа завершена.",
             "Ошибка!!!", "Ошибка!Не найден RegKey!Программа завершена."},
        Case{"ReportInEnglishKeepsItsTitle", kEnglish, std::nullopt, "Kestrine Hibernate 1.30",
             "5 KB free (before)\r\n7 KB free (after)", "Kestrine Hibernate 1.30",
             "5 KB free (before) 7 KB free (after)"},
        Case{"OwnedLongTextInRussian", kRussian, QRect(100, 50, 240, 320), "Ошибка",
             "Не допустимое значение. Установленно значение по умолчанию 15", "Ошибка",
             "Не допустимое значение. Установленно значение по умолчанию 15"},
        Case{"OwnedPromptInEnglish", kEnglish, QRect(300, 200, 240, 320), "VorlaneCfg",
             "Enter an integer between 10 and 999.", "VorlaneCfg", "Enter an integer between 10 and 999."},
        Case{"OwnedPromptWithoutLocale", {}, QRect(300, 200, 240, 320), "VorlaneCfg",
             "Enter an integer between 10 and 999.", "VorlaneCfg", "Введите целое число от 10 до 999."}),
    [](const auto& row) { return row.param.name; });

}  // namespace
