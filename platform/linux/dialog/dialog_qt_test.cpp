// The dialog framework's Qt back end, under Qt's offscreen platform: a small dialog is run
// and driven from inside its modal loop as a user would drive it.
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform;

// Windows go to Qt's offscreen platform, and boxes to standard error.
class OffscreenQt : public ::testing::Environment {
public:
    // GoogleTest calls this once before the first test, and so before any QApplication exists.
    // That order matters, because Qt reads its platform variable when an application is
    // constructed.
    void SetUp() override {
        // The display variables are cleared as well, so a test that removes QT_QPA_PLATFORM again
        // leaves Qt without a display to fall back on.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // A rejected field's box names the program, which is found from the device's root.
        root_.emplace("vorlane-dialog-qt");
        std::filesystem::create_directories(root_->Path() / "Windows");
        ::setenv("VORLANE_DEVICE_ROOT", root_->Path().c_str(), 1);
    }
    // GoogleTest owns the environment object and deletes it in its own time, so the folder is let
    // go here, right after the last test.
    void TearDown() override { root_.reset(); }

private:
    // Empty until SetUp, because the environment object is built during static initialisation,
    // before the run has begun.
    std::optional<vorlane_test::TempFolder> root_;
};

// The variable exists so that the call runs during static initialisation, ahead of the tests.
// GoogleTest takes ownership of the pointer, hence the bare new.
const auto* const kOffscreen = ::testing::AddGlobalTestEnvironment(new OffscreenQt);

// Control ids. Each also becomes its widget's object name in decimal, which is how Find locates
// it: 2001 is looked up as "2001".
constexpr int kTabs = 2001;
constexpr int kPeriod = 2002;
constexpr int kApply = 2003;
constexpr int kHint = 2004;
constexpr int kUnit = 2005;
constexpr int kWatch = 2006;
constexpr int kApps = 2007;
constexpr int kSortedWatch = 2008;

// The registered message that TestDialog listens for. The number after it, kTick + 1, has no
// handler here, and one test relies on that.
constexpr std::uint32_t kTick = 0xC321;
constexpr int kLeftOpen = 77;  // the driver returned with the dialog still open

constexpr std::u16string_view kCaption = u"Dialog Under Test";

// Units are left, top, width and height in dialog units, turned into pixels by MapDialogRect. The
// three list views share one rectangle, so just kWatch starts visible and tests show the others
// when needed. The order counts too: the colour test expects its requests in the order of the
// first five entries.
constexpr std::array<ControlTemplate, 8> kControls = {{
    {kTabs, ControlKind::TabControl, u"", {0, 152, 161, 13}, TCS_BOTTOM | WS_TABSTOP, true},
    {kPeriod, ControlKind::Edit, u"", {9, 47, 36, 15}, WS_BORDER | ES_NUMBER | WS_TABSTOP, true},
    {kApply, ControlKind::Button, u"Apply", {95, 46, 55, 16}, WS_TABSTOP, true},
    {kHint, ControlKind::Static, u"Period hint", {16, 10, 128, 23}, SS_CENTER, true},
    {kUnit, ControlKind::Static, u"seconds", {50, 49, 29, 12}, SS_LEFT, false},
    {kWatch, ControlKind::ListView, u"", {0, 82, 161, 64}, WS_BORDER | LVS_REPORT, true},
    {kApps, ControlKind::ListView, u"", {0, 82, 161, 64},
     WS_BORDER | LVS_SMALLICON | LVS_SINGLESEL | LVS_SORTASCENDING, false},
    {kSortedWatch, ControlKind::ListView, u"", {0, 82, 161, 64}, WS_BORDER | LVS_REPORT | LVS_SORTASCENDING, false},
}};

constexpr DialogTemplate kTemplate{300, 161, 167, kCaption, kControls};

constexpr Color kBackground = RGB(0, 0, 255);
constexpr Color kHintColor = RGB(0, 200, 0);
constexpr Color kUnitTextBackground = RGB(255, 255, 0);
constexpr Color kButtonColor = RGB(200, 0, 0);
constexpr Color kTabColor = RGB(0, 100, 100);
constexpr Color kEditColor = RGB(250, 240, 230);
constexpr QPoint kIconAt{200, 56};  // client pixels that no control covers

QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

QColor ToQ(Color color) { return {color.red, color.green, color.blue}; }

// QRect's four-number constructor takes a width and a height, not a right and a bottom edge.
QRect ToQ(const Rect& rect) { return {rect.left, rect.top, rect.Width(), rect.Height()}; }

// Finds the window by its title whether or not it is visible. That lets a driver ask after closing
// the dialog whether it is now hidden, and lets OnInitDialog use it. Null when no window has the
// caption.
QWidget* TopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == Q(kCaption)) return widget;
    }
    return nullptr;
}

// Gives null when there is no window, no child with that id, or a child that is not a Widget, so
// asking for the wrong widget class looks the same as a missing control.
template <typename Widget = QWidget>
Widget* Find(int id) {
    QWidget* top = TopLevel();
    return top != nullptr ? top->findChild<Widget*>(QString::number(id)) : nullptr;
}

// Dereferences TopLevel without a check, as CaptionOk does, so both may be called only while the
// dialog's window exists.
QWidget* Client() { return TopLevel()->findChild<QWidget*>(QStringLiteral("client")); }

QPushButton* CaptionOk() { return TopLevel()->findChild<QPushButton*>(QStringLiteral("ok")); }

// Waits in the dialog's own loop; the bound only keeps a broken window from hanging the run.
bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

// Encodes a solid square in memory, so the tests need no picture files. The result is a copy,
// because the byte array it is read from ends with the function.
std::vector<unsigned char> Png(int size, const QColor& color) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    return {data, data + bytes.size()};
}

// An image list of one red 16-pixel icon, as a view's rows take their pictures from.
ImageList RedImageList() {
    // The spans below refer to these bytes without owning them. Both are static, so they stay
    // valid for as long as any list made here.
    static const std::vector<unsigned char> png = Png(16, Qt::red);
    static const std::array<std::span<const unsigned char>, 1> images = {png};
    ImageList list(16, 16, ILC_MASK, 1, 1);
    // A failed load leaves the list empty, which is why callers assert a count of 1 before they
    // use it.
    if (const auto icon = LoadIcon({1, images})) list.Add(*icon);
    return list;
}

// One handled kTick. The thread is noted inside the handler, so it tells where the message was
// handled, not where it was posted.
struct Tick {
    std::thread::id thread;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// A dialog that records what the framework asks of it and runs a test's function as its user.
// DoModal reaches OnInitDialog, which queues Drive for the modal loop; Drive calls the function
// and then ends the dialog if it is still open. Everything runs on the thread that called DoModal,
// so the records need no lock.
class TestDialog : public Dialog {
public:
    using User = std::function<void(TestDialog&)>;

    // Handlers are registered here, before DoModal, so the messages sent while the window is being
    // made are recorded as well. They capture this, so the dialog must stay where it was built.
    explicit TestDialog(User user) : Dialog(kTemplate), user_(std::move(user)) {
        // Stores the selection as read during the notification, so a notification sent before the
        // selection moved would record the old tab.
        Messages().OnNotify(kTabs, Notify::TCN_SELCHANGE, [this](const Notification&) {
            tabChanges.push_back(tabs.GetCurSel());
            return std::intptr_t{0};
        });
        Messages().OnRegistered(kTick, [this](std::uintptr_t wParam, std::intptr_t lParam) {
            ticks.push_back({std::this_thread::get_id(), wParam, lParam});
            return std::intptr_t{0};
        });
        Messages().OnCtlColor([this](ControlColors& colors, int id, CtlColor kind, const Brush*) { return Colors(colors, id, kind); });
        // Notes the area to be painted before painting it. The fill must come before the icon, or
        // it would cover the picture.
        Messages().OnEraseBackground([this](Canvas& canvas) {
            clips.push_back(canvas.GetClipBox());
            canvas.PatBlt(canvas.GetClipBox(), background_);
            if (icon) canvas.DrawIcon(kIconAt.x(), kIconAt.y(), *icon);
            return true;
        });
        Messages().OnSize([this] { ++sizes; });
    }

    TabControl tabs{kTabs};
    Edit period{kPeriod};
    Button apply{kApply};
    Static hint{kHint};
    Static unit{kUnit};
    ListView watch{kWatch};
    ListView apps{kApps};
    ListView sortedWatch{kSortedWatch};
    // Starts inside the 1 to 60 range that DoDataExchange enforces, and is shown as "15" when the
    // dialog opens.
    std::int32_t value = 15;

    // When set, OnInitDialog ends the dialog with this result before the loop has started.
    std::optional<int> endInInit;
    // Drawn by the erase handler at kIconAt. It has to be set before DoModal to be part of the
    // first paint.
    std::optional<Icon> icon;

    std::vector<int> tabChanges;  // the current tab at each change
    std::vector<Tick> ticks;
    // Each colour request in the order it came, including those answered with no brush.
    std::vector<std::pair<int, CtlColor>> colorRequests;
    std::vector<Rect> clips;
    // Counts size messages. Tests compare it with an earlier reading, since the number sent while
    // the window is made is not fixed here.
    int sizes = 0;

protected:
    bool OnInitDialog() override {
        const bool focus = Dialog::OnInitDialog();
        if (endInInit) EndDialog(*endInInit);
        // A zero timer fires once the event loop is running, so the driver acts from inside the
        // modal loop. The window is the timer's context object: if it is destroyed first, the call
        // is dropped and Drive does not touch a dialog that has gone.
        QTimer::singleShot(0, TopLevel(), [this] { Drive(); });
        return focus;
    }

    // The controls are bound before their contents are exchanged. The range check follows the Text
    // call for its field, so a number out of range is already in value when it is refused: typing
    // 99 leaves value at 99 with the dialog still open.
    void DoDataExchange(DataExchange& exchange) override {
        // The list's type is spelled out because the pointers are to different control classes and
        // share just the base.
        for (ControlObject* control : std::initializer_list<ControlObject*>{&tabs, &period, &apply, &hint, &unit, &watch, &apps, &sortedWatch}) {
            exchange.Control(*control);
        }
        exchange.Text(kPeriod, value);
        exchange.MinMaxInt(value, 1, 60);
    }

private:
    // The visibility test keeps a result the driver has already caused, such as IDOK or IDCANCEL.
    // A failed ASSERT in a driver returns from that function alone, so ending the dialog here also
    // keeps DoModal from waiting forever after a failure.
    void Drive() {
        if (user_) user_(*this);
        if (QWidget* top = TopLevel(); top != nullptr && top->isVisible()) EndDialog(kLeftOpen);
    }

    // Shows both ways to answer: returning a brush for the control's background, or changing the
    // passed colours and returning null. The list views would fall to the default.
    const Brush* Colors(ControlColors& colors, int id, CtlColor kind) {
        colorRequests.emplace_back(id, kind);
        switch (id) {
            case kHint: return &hintBrush_;
            // Colours what lies behind the text and gives no brush, so the rest of the control
            // must keep another colour.
            case kUnit: colors.textBackground = kUnitTextBackground; return nullptr;
            case kApply: return &buttonBrush_;
            case kTabs: return &tabBrush_;
            case kPeriod: return &editBrush_;
            default: return nullptr;
        }
    }

    User user_;
    // The brushes are members because Colors hands out pointers to them, which must stay valid
    // after it returns.
    Brush background_{kBackground};
    Brush hintBrush_{kHintColor};
    Brush buttonBrush_{kButtonColor};
    Brush tabBrush_{kTabColor};
    Brush editBrush_{kEditColor};
};

// Sets an environment variable (or removes it, for null) for one test.
class EnvironmentOverride {
public:
    // The old value is copied into a string before the change, because the pointer from getenv may
    // not survive setenv.
    EnvironmentOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restores the old value, or removes the variable if there was none, so later tests see the
    // environment they expect.
    ~EnvironmentOverride() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    // A copy would restore the variable a second time, possibly after someone else had set it.
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    // No value means the variable was not set, which differs from being set to an empty string.
    std::optional<std::string> old_;
};

// --- The window and its lifetime -------------------------------------------------------------

TEST(DialogQtWindow, HasTheDevicesFormAndPlacesEveryControlByItsDialogUnits) {
    TestDialog dialog([](TestDialog&) {
        QWidget* top = TopLevel();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->size(), QSize(240, 320));
        EXPECT_EQ(top->font().pixelSize(), 11);
        // The client area lies between two strips of 26 pixels: 26 + 268 = 294, and 320 - 294
        // leaves 26 for the lower one.
        EXPECT_EQ(Client()->geometry(), QRect(0, 26, 240, 268));
        // Without a background fill, and marked as painting itself opaquely, the widget is not
        // cleared by Qt beforehand. Each pixel is then up to the erase handler.
        EXPECT_FALSE(Client()->autoFillBackground());
        EXPECT_TRUE(Client()->testAttribute(Qt::WA_OpaquePaintEvent));
        ASSERT_NE(CaptionOk(), nullptr);
        EXPECT_EQ(CaptionOk()->text(), QStringLiteral("ok"));
        // Indexed by the numeric value of ControlKind, so the order must follow that enumeration.
        // The last entry is the common base of the two widgets that list views use.
        const std::array<const char*, 5> classes = {"QTabBar", "QLineEdit", "QPushButton", "QLabel", "QAbstractItemView"};
        for (const ControlTemplate& control : kControls) {
            SCOPED_TRACE(control.id);
            QWidget* widget = Find(control.id);
            ASSERT_NE(widget, nullptr);
            EXPECT_EQ(widget->parentWidget(), Client());
            EXPECT_TRUE(widget->inherits(classes[static_cast<std::size_t>(control.kind)]));
            // The expected place comes from MapDialogRect itself, so this checks that the widgets
            // follow the mapping, not the mapping's own arithmetic.
            EXPECT_EQ(widget->geometry(), ToQ(MapDialogRect(control.units)));
            // In Qt a child counts as visible only if its ancestors are, so this also shows that
            // the window is up.
            EXPECT_EQ(widget->isVisible(), control.visible);
        }
        // The style picks the widget: LVS_REPORT needs columns and gives a tree, LVS_SMALLICON
        // gives a plain list.
        EXPECT_TRUE(Find(kWatch)->inherits("QTreeWidget"));
        EXPECT_TRUE(Find(kApps)->inherits("QListWidget"));
        EXPECT_EQ(Find<QTabBar>(kTabs)->shape(), QTabBar::RoundedSouth);
    });
    EXPECT_EQ(dialog.DoModal(), kLeftOpen);
}

TEST(DialogQtWindow, IsFoundByItsCaptionWhileItRunsAndGoesWithItsApplication) {
    // Kept outside the driver so that the window's id can be tried again after the window has
    // gone.
    std::optional<WindowId> handle;
    TestDialog dialog([&handle](TestDialog& self) {
        handle = self.Handle();
        ASSERT_TRUE(handle.has_value());
        EXPECT_EQ(FindWindow(kCaption), handle);
        EXPECT_GT(self.sizes, 0);
    });
    EXPECT_FALSE(dialog.Handle().has_value());
    EXPECT_EQ(dialog.DoModal(), kLeftOpen);
    ASSERT_TRUE(handle.has_value());
    EXPECT_FALSE(dialog.Handle().has_value());
    EXPECT_FALSE(FindWindow(kCaption).has_value());
    // A post to an id whose window has gone must report failure rather than reach anything.
    EXPECT_FALSE(PostMessage(*handle, kTick, 0, 0));
    // The test made no application, so the one that served the dialog must have been taken down by
    // the time DoModal returned.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(DialogQtWindow, RunsInTheProgramsOwnApplicationAndLeavesIt) {
    // QApplication keeps references to argc and argv, so they must live as long as it does. The
    // name is a writable array because argv points to non-const characters.
    static int argc = 1;
    static char name[] = "dialog_qt_test";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    bool ran = false;
    TestDialog dialog([&ran](TestDialog&) { ran = QApplication::instance() != nullptr; });
    EXPECT_EQ(dialog.DoModal(), kLeftOpen);
    EXPECT_TRUE(ran);
    EXPECT_EQ(QCoreApplication::instance(), &application);
}

TEST(DialogQtWindow, CannotBeMadeWithoutADisplayOrAPlatform) {
    // With this removed and the display variables cleared in SetUp, Qt has no platform to start
    // on. DoModal must then return -1 without ever running the driver.
    const EnvironmentOverride noPlatform("QT_QPA_PLATFORM", nullptr);
    bool ran = false;
    TestDialog dialog([&ran](TestDialog&) { ran = true; });
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(ran);
}

TEST(DialogQtWindow, EndedDuringItsInitialisationReturnsAtOnce) {
    bool ran = false;
    TestDialog dialog([&ran](TestDialog&) { ran = true; });
    dialog.endInInit = 5;
    // The 5 comes from EndDialog inside OnInitDialog. The driver had been queued by then, but no
    // loop ran to deliver it.
    EXPECT_EQ(dialog.DoModal(), 5);
    EXPECT_FALSE(ran);
}

// --- Ending the dialog -------------------------------------------------------------------------

struct CancelCase {
    // Becomes the end of the test's name, so it may hold only characters GoogleTest accepts there.
    const char* name;
    std::function<void(TestDialog&)> cancel;
};

class DialogQtCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(DialogQtCancel, EndsTheDialogWithCancel) {
    TestDialog dialog([](TestDialog& self) {
        // Makes the field differ from the member, so the 15 checked after the dialog shows that
        // cancelling saved nothing.
        QTest::keyClicks(Find<QLineEdit>(kPeriod), QStringLiteral("2"));
        GetParam().cancel(self);
        // A request from another thread takes effect once the dialog's loop handles it, so the
        // driver has to run the loop until the window hides. Returning earlier would let Drive end
        // the dialog with kLeftOpen.
        ASSERT_TRUE(WaitFor([] { return !TopLevel()->isVisible(); }));
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.value, 15);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DialogQtCancel,
    ::testing::Values(CancelCase{"Escape", [](TestDialog&) { QTest::keyClick(Find<QLineEdit>(kPeriod), Qt::Key_Escape); }},
                      CancelCase{"Close", [](TestDialog&) { TopLevel()->close(); }},
                      CancelCase{"DestroyWindowFromAnotherThread",
                                 [](TestDialog& self) {
                                     const WindowId window = *self.Handle();
                                     // The join blocks the dialog's own thread, so DestroyWindow
                                     // has to return without waiting for that thread to act, or
                                     // both would wait for each other.
                                     std::thread([window] { DestroyWindow(window); }).join();
                                 }}),
    [](const auto& row) { return std::string(row.param.name); });

struct OkCase {
    const char* name;
    QString typed;
    bool closes;
    std::int32_t value;        // the member once the dialog has gone: a value out of range is kept
    std::string prompt;        // the box of a rejected field, on standard error
};

class DialogQtOk : public ::testing::TestWithParam<OkCase> {};

// A rejected field keeps the dialog open with the field focused and its text selected; the
// test then cancels it.
TEST_P(DialogQtOk, ClosesOnlyAfterTheExchangeSaves) {
    const OkCase& ok = GetParam();
    TestDialog dialog([&ok](TestDialog&) {
        auto* edit = Find<QLineEdit>(kPeriod);
        EXPECT_EQ(edit->text(), QStringLiteral("15"));
        edit->clear();
        QTest::keyClicks(edit, ok.typed);
        CaptionOk()->click();
        // The window is already hidden here, so Drive leaves the IDOK result alone.
        if (ok.closes) return;
        EXPECT_TRUE(TopLevel()->isVisible());
        // Asks for the focus within this window, which does not depend on the window being the
        // active one.
        EXPECT_EQ(TopLevel()->focusWidget(), edit);
        EXPECT_EQ(edit->selectedText(), ok.typed);
        // Escape ends the dialog without another exchange, so value stays as the rejected one left
        // it.
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    ::testing::internal::CaptureStderr();
    // Standard error is captured for the whole run of the dialog and read back before any check,
    // so a failing check cannot leave the capture open.
    const int result = dialog.DoModal();
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, ok.closes ? IDOK : IDCANCEL);
    EXPECT_EQ(dialog.value, ok.value);
    if (ok.prompt.empty()) {
        // An accepted field must print nothing at all, so even a stray Qt warning would fail this.
        EXPECT_EQ(told, "");
    } else {
        EXPECT_NE(told.find(ok.prompt), std::string::npos) << told;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DialogQtOk,
    ::testing::Values(OkCase{"InRange", QStringLiteral("42"), true, 42, ""},
                      OkCase{"AboveRange", QStringLiteral("99"), false, 99, "Enter an integer between 1 and 60."},
                      OkCase{"Empty", QString(), false, 15, "Enter an integer."}),
    [](const auto& row) { return std::string(row.param.name); });

// --- The user's actions --------------------------------------------------------------------

TEST(DialogQtUser, OnlyTheUsersChoiceOfATabNotifies) {
    TestDialog dialog([](TestDialog& self) {
        EXPECT_EQ(self.tabs.GetCurSel(), -1);
        // Inserting at 0 twice gives One, Two. Index 9 is past the end and is taken as an append
        // at 2, while -1 is refused and leaves the count at 3.
        EXPECT_EQ(self.tabs.InsertItem(0, u"Two"), 0);
        EXPECT_EQ(self.tabs.InsertItem(0, u"One"), 0);
        EXPECT_EQ(self.tabs.InsertItem(9, u"Three"), 2);
        EXPECT_EQ(self.tabs.InsertItem(-1, u"None"), -1);
        EXPECT_EQ(self.tabs.GetItemCount(), 3);
        // QTabBar makes its first tab current by itself, and that change must not reach the
        // program as a user's choice.
        EXPECT_TRUE(self.tabChanges.empty());
        auto* bar = Find<QTabBar>(kTabs);
        EXPECT_EQ(bar->tabText(1), QStringLiteral("Two"));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        // Exactly one entry: the click notified once, and the new tab was already current when the
        // handler asked.
        EXPECT_EQ(self.tabChanges, std::vector<int>{2});
        EXPECT_EQ(self.tabs.GetCurSel(), 2);
    });
    dialog.DoModal();
}

TEST(DialogQtUser, TheNumberFieldKeepsOnlyDigits) {
    struct Typing {
        QString typed;
        std::u16string kept;
    };
    // Characters that are not digits are dropped one by one as they are typed: "4x2" loses its x
    // and gives 42, and "-7 " loses its sign and space.
    const std::array<Typing, 4> cases = {{{"42", u"42"}, {"4x2", u"42"}, {"-7 ", u"7"}, {"abc", u""}}};
    TestDialog dialog([&cases](TestDialog& self) {
        auto* edit = Find<QLineEdit>(kPeriod);
        for (const Typing& typing : cases) {
            SCOPED_TRACE(typing.typed.toStdString());
            edit->clear();
            QTest::keyClicks(edit, typing.typed);
            EXPECT_EQ(self.period.GetWindowText(), typing.kept);
        }
    });
    dialog.DoModal();
}

// --- Texts and visibility ------------------------------------------------------------------------

QString Shown(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* button = qobject_cast<const QPushButton*>(&widget)) return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) return edit->text();
    // Kinds without a text of their own, such as the tab bar, are compared by accessible name.
    return widget.accessibleName();
}

TEST(DialogQtControls, SetTextShowsItAndGetTextGivesItBack) {
    struct TextCase {
        int id;
        std::u16string text;
        QString shown;  // what the widget shows, or its accessible name for kinds without a text
    };
    // The hint shows "\n" for "\r\n" while GetWindowText still returns the "\r\n" it was given.
    // The tab control gives "pages" back but keeps its accessible name, "tabs".
    const std::array<TextCase, 4> cases = {{
        {kHint, u"two\r\nlines", "two\nlines"},
        {kApply, u"Go", "Go"},
        {kPeriod, u"12", "12"},
        {kTabs, u"pages", "tabs"},
    }};
    TestDialog dialog([&cases](TestDialog& self) {
        // Paired with the cases by index, so both lists must keep the same order.
        const std::array<ControlObject*, 4> objects = {&self.hint, &self.apply, &self.period, &self.tabs};
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].id);
            objects[i]->SetWindowText(cases[i].text);
            EXPECT_EQ(objects[i]->GetWindowText(), cases[i].text);
            EXPECT_EQ(Shown(*Find(cases[i].id)), cases[i].shown);
        }
        EXPECT_EQ(Find(kHint)->accessibleName(), QStringLiteral("two\nlines"));
    });
    dialog.DoModal();
}

// --- List views ----------------------------------------------------------------------------------

TEST(DialogQtList, ColumnsInsertedBetweenOthersMoveTheirCells) {
    TestDialog dialog([](TestDialog& self) {
        self.watch.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
        self.watch.InsertColumn(1, u"Size", LVCFMT_LEFT, 50);
        auto* tree = Find<QTreeWidget>(kWatch);
        self.watch.InsertItem(0, u"alpha");
        // The second cell is written through the widget itself, so there is something to move when
        // a column goes in before it.
        tree->topLevelItem(0)->setText(1, QStringLiteral("10"));
        // Name, Size becomes Name, Kind, Size. The "10" must move from column 1 to column 2 with
        // its heading and its width of 50, and the new column starts empty.
        EXPECT_EQ(self.watch.InsertColumn(1, u"Kind", LVCFMT_LEFT, 40), 1);
        EXPECT_EQ(self.watch.GetItemText(0, 0), u"alpha");
        EXPECT_EQ(self.watch.GetItemText(0, 1), u"");
        EXPECT_EQ(self.watch.GetItemText(0, 2), u"10");
        EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("Kind"));
        EXPECT_EQ(tree->headerItem()->text(2), QStringLiteral("Size"));
        EXPECT_EQ(tree->columnWidth(0), 100);
        EXPECT_EQ(tree->columnWidth(1), 40);
        EXPECT_EQ(tree->columnWidth(2), 50);
        EXPECT_EQ(tree->accessibleName(), QStringLiteral("Name"));
        EXPECT_FALSE(tree->rootIsDecorated());
        EXPECT_FALSE(tree->isSortingEnabled());
    });
    dialog.DoModal();
}

// Where the rows go is the contract's; a batch leaves both sorted views painting again.
TEST(DialogQtList, ABatchLeavesTheSortedViewsPainting) {
    TestDialog dialog([](TestDialog& self) {
        const std::vector<std::u16string> batch = {u"b", u"a", u"c"};
        for (ListView* view : {&self.apps, &self.sortedWatch}) {
            SCOPED_TRACE(view->Id());
            view->ShowWindow(SW_SHOW);
            view->InsertItem(0, u"d");
            EXPECT_EQ(view->InsertItems(batch), 3);
            // Catches a batch insert that turns painting off for speed and does not turn it on
            // again, which would freeze the view.
            EXPECT_TRUE(Find<QAbstractItemView>(view->Id())->updatesEnabled());
            // The views share one rectangle, so each is hidden again before the next is shown.
            view->ShowWindow(SW_HIDE);
        }
    });
    dialog.DoModal();
}

// Where a batch goes in a view not kept sorted is the contract's; here, what it shows.
TEST(DialogQtList, ABatchInAReportViewShowsTheImageOnItsRowsAlone) {
    // Declared before the dialog because the view is given a pointer to it, so it must outlive the
    // dialog.
    const ImageList list = RedImageList();
    ASSERT_EQ(list.Count(), 1);
    TestDialog dialog([&list](TestDialog& self) {
        self.watch.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
        self.watch.SetImageList(&list, LVSIL_SMALL);
        self.watch.InsertItem(0, u"x");
        self.watch.InsertItem(0, u"y");
        auto* tree = Find<QTreeWidget>(kWatch);
        // The last text repeats a row that is already there, so an image set by matching texts
        // would show up on the older row too.
        const std::vector<std::u16string> batch = {u"c", u"a", u"y"};
        EXPECT_EQ(self.watch.InsertItems(batch, 0), 3);
        for (int row = 0; row < tree->topLevelItemCount(); ++row) {
            SCOPED_TRACE(row);
            // The two single rows were inserted without an image and hold rows 0 and 1. The batch,
            // given image 0, fills rows 2 to 4.
            EXPECT_EQ(tree->topLevelItem(row)->icon(0).isNull(), row < 2);
        }
    });
    dialog.DoModal();
}

TEST(DialogQtList, RowsShowTheSmallImageListsPictures) {
    const ImageList list = RedImageList();
    ASSERT_EQ(list.Count(), 1);
    TestDialog dialog([&list](TestDialog& self) {
        auto* view = Find<QListWidget>(kApps);
        // Inserted with an image number before there is a list to take it from. The row must gain
        // its picture once the list is set.
        self.apps.InsertItem(0, u"early", 0);
        // SetImageList returns the list it replaces: null the first time, then the one just set.
        EXPECT_EQ(self.apps.SetImageList(&list, LVSIL_SMALL), nullptr);
        EXPECT_EQ(self.apps.SetImageList(&list, LVSIL_SMALL), &list);
        EXPECT_EQ(view->iconSize(), QSize(16, 16));
        self.apps.InsertItem(0, u"late", 0);
        self.apps.InsertItem(0, u"plain");
        const std::vector<std::u16string> batch = {u"batch", u"more"};
        self.apps.InsertItems(batch, 0);
        // Copies of one QIcon share a cache key, while icons built separately have different ones,
        // so the size of this set tells how many pictures were made.
        std::set<qint64> pictures;
        for (int row = 0; row < view->count(); ++row) {
            SCOPED_TRACE(view->item(row)->text().toStdString());
            const QIcon icon = view->item(row)->icon();
            EXPECT_EQ(icon.isNull(), view->item(row)->text() == QStringLiteral("plain"));
            if (!icon.isNull()) pictures.insert(icon.cacheKey());
        }
        // Every row of the image shows the one picture, not a copy of its own.
        EXPECT_EQ(pictures.size(), 1u);
        // The view is sorted, so row 0 is "batch", which was inserted with image 0.
        EXPECT_EQ(view->item(0)->data(Qt::UserRole + 1), QVariant(0));
    });
    dialog.DoModal();
}

// --- Messages from other threads -------------------------------------------------------------

TEST(DialogQtMessages, APostFromAnotherThreadIsHandledOnTheDialogsThread) {
    TestDialog dialog([](TestDialog& self) {
        const WindowId window = *self.Handle();
        bool posted = false;
        // The join comes before posted is read, so the two threads do not race on it.
        std::thread([&posted, window] {
            // The first message has no handler and must be accepted yet leave no trace. Because it
            // is posted ahead of kTick, its turn has come by the time the tick is recorded, and
            // the count of 1 covers both.
            posted = PostMessage(window, kTick + 1, 1, 1) && PostMessage(window, kTick, 7, -9);
        }).join();
        EXPECT_TRUE(posted);
        ASSERT_TRUE(WaitFor([&self] { return !self.ticks.empty(); }));
        ASSERT_EQ(self.ticks.size(), 1u);
        EXPECT_EQ(self.ticks[0].thread, std::this_thread::get_id());
        EXPECT_EQ(self.ticks[0].wParam, 7u);
        EXPECT_EQ(self.ticks[0].lParam, -9);
    });
    dialog.DoModal();
}

// --- Colours and painting --------------------------------------------------------------------

QColor PixelOf(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

TEST(DialogQtPaint, ColourAnswersGoToTheirControls) {
    TestDialog dialog([](TestDialog& self) {
        // Five requests in template order, one per control, the hidden unit label included. None
        // is expected from the list views.
        const std::vector<std::pair<int, CtlColor>> asked = {
            {kTabs, CtlColor::Other}, {kPeriod, CtlColor::Edit}, {kApply, CtlColor::Button},
            {kHint, CtlColor::Static}, {kUnit, CtlColor::Static}};
        EXPECT_EQ(self.colorRequests, asked);
        QWidget& hint = *Find(kHint);
        // Near the lower left corner, clear of the centred text, so the pixel shows the brush.
        EXPECT_EQ(PixelOf(hint, QPoint(1, hint.height() - 2)), ToQ(kHintColor));
        self.unit.ShowWindow(SW_SHOW);
        QWidget& unit = *Find(kUnit);
        EXPECT_EQ(PixelOf(unit, QPoint(0, 0)), ToQ(kUnitTextBackground));
        // The text is aligned to the left and its background colour must stop where it ends, short
        // of the far corner.
        EXPECT_NE(PixelOf(unit, QPoint(unit.width() - 1, unit.height() - 1)), ToQ(kUnitTextBackground));
        // Each kind takes its colour through a different palette role: Button for a button, Base
        // for an edit, Window for the tabs. The tabs also need automatic filling for theirs to be
        // painted.
        EXPECT_EQ(Find(kApply)->palette().color(QPalette::Button), ToQ(kButtonColor));
        EXPECT_EQ(Find(kPeriod)->palette().color(QPalette::Base), ToQ(kEditColor));
        EXPECT_EQ(Find(kTabs)->palette().color(QPalette::Window), ToQ(kTabColor));
        EXPECT_TRUE(Find(kTabs)->autoFillBackground());
    });
    dialog.DoModal();
}

TEST(DialogQtPaint, TheEraseHandlerPaintsTheClientArea) {
    const std::vector<unsigned char> png = Png(16, Qt::red);
    const std::array<std::span<const unsigned char>, 1> images = {png};
    TestDialog dialog([](TestDialog& self) {
        // The window's first paint; what the user sees of the client area is then grabbed.
        ASSERT_TRUE(WaitFor([&self] { return !self.clips.empty(); }));
        QCoreApplication::processEvents();
        const QImage client = Client()->grab().toImage();
        EXPECT_EQ(client.pixelColor(5, 64), ToQ(kBackground));
        EXPECT_EQ(client.pixelColor(120, 115), ToQ(kBackground));
        // The icon is 16 pixels wide at (200, 56), so it covers x 200 to 215 and y 56 to 71. An
        // offset of 15 is its last pixel and 16 is already background.
        EXPECT_EQ(client.pixelColor(kIconAt + QPoint(8, 8)), QColor(Qt::red));
        EXPECT_EQ(client.pixelColor(kIconAt + QPoint(15, 15)), QColor(Qt::red));
        EXPECT_EQ(client.pixelColor(kIconAt + QPoint(16, 16)), ToQ(kBackground));

        // Forgets the earlier paints, so a match below must come from the invalidation.
        self.clips.clear();
        const Rect changed{10, 60, 30, 70};
        self.InvalidateRect(changed, true);
        EXPECT_TRUE(WaitFor([&self, changed] {
            // The clip has to equal the invalidated rectangle exactly, so repainting the whole
            // client area would not do. The list is searched because other paints may arrive as
            // well.
            return std::find(self.clips.begin(), self.clips.end(), changed) != self.clips.end();
        }));
    });
    dialog.icon = LoadIcon({1, images});
    ASSERT_TRUE(dialog.icon.has_value());
    dialog.DoModal();
}

// A rotated screen gives the form its new size: the strips and the client area span it, the
// controls stay at their template places, and the erase handler paints all of the client area.
TEST(DialogQtPaint, AResizedFormSpansItsNewSizeAndKeepsItsControlsWhereTheyWere) {
    struct SizeCase {
        QSize form;
        QRect client;
        std::array<QPoint, 2> uncovered;  // window pixels of the client area that no control covers
    };
    // The client height is the form's less two strips of 26: 240 - 52 = 188. The points lie in the
    // last column, and 213 is the last client row, 26 + 188 - 1. Each size differs from the one
    // before it, starting from 240 by 320, so each resize must send a size message.
    const std::array<SizeCase, 3> cases = {{{{320, 240}, {0, 26, 320, 188}, {QPoint(319, 26), QPoint(319, 213)}},
                                            {{240, 320}, {0, 26, 240, 268}, {QPoint(239, 26), QPoint(239, 150)}},
                                            {{480, 640}, {0, 26, 480, 588}, {QPoint(479, 26), QPoint(479, 613)}}}};
    TestDialog dialog([&cases](TestDialog& self) {
        QWidget* top = TopLevel();
        for (const SizeCase& size : cases) {
            SCOPED_TRACE(size.form.width());
            const int sizes = self.sizes;
            top->resize(size.form);
            ASSERT_TRUE(WaitFor([&] { return Client()->geometry() == size.client; }));
            QCoreApplication::processEvents();
            EXPECT_EQ(top->size(), size.form);
            EXPECT_GT(self.sizes, sizes);
            const QRect caption = top->findChild<QWidget*>(QStringLiteral("caption"))->geometry();
            EXPECT_EQ(caption, QRect(0, 0, size.form.width(), 26));
            // QRect's right is the last column inside it, so the button stops two pixels short of
            // the form's edge.
            EXPECT_EQ(CaptionOk()->geometry().right(), size.form.width() - 3);
            EXPECT_EQ(top->findChild<QWidget*>(QStringLiteral("menubar"))->geometry(),
                      QRect(0, size.client.bottom() + 1, size.form.width(), 26));
            for (const ControlTemplate& control : kControls) {
                EXPECT_EQ(Find(control.id)->geometry(), ToQ(MapDialogRect(control.units))) << control.id;
            }
            // What the window shows: the client area out to its far edges is the erase handler's.
            const QImage form = top->grab().toImage();
            for (const QPoint& at : size.uncovered) EXPECT_EQ(form.pixelColor(at), ToQ(kBackground)) << at.x() << "," << at.y();
            // Both pixels are in the caption strip at the same height, one near each end, so a
            // strip left at its old width would differ here.
            EXPECT_EQ(form.pixelColor(size.form.width() - 40, 3), form.pixelColor(3, 3)) << "the caption strip ends early";
        }
    });
    dialog.DoModal();
}

// --- Icons and the cursor ----------------------------------------------------------------------

TEST(DialogQtIcons, LoadIconTakesItsSizeFromTheFirstPicture) {
    const std::vector<unsigned char> small = Png(16, Qt::red);
    const std::vector<unsigned char> big = Png(32, Qt::red);
    const std::vector<unsigned char> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    // Holds views of the byte vectors above, which must outlive the cases. An empty size means
    // that loading has to fail.
    struct IconCase {
        const char* name;
        std::vector<std::span<const unsigned char>> images;
        std::optional<int> size;
    };
    // Only the first picture decides: junk after a good one is tolerated, while junk in front or
    // an empty list gives no icon. With 16 and 32 the icon reports 16, and with the 32 first it
    // reports 32.
    const std::array<IconCase, 5> cases = {{
        {"one", {small}, 16},
        {"two", {small, big}, 16},
        {"big first, junk after", {big, junk}, 32},
        {"junk first", {junk, small}, std::nullopt},
        {"none", {}, std::nullopt},
    }};
    for (const IconCase& icon : cases) {
        SCOPED_TRACE(icon.name);
        const auto loaded = LoadIcon({7, icon.images});
        ASSERT_EQ(loaded.has_value(), icon.size.has_value());
        // The assertion above has already matched this against the expected failure, and there is
        // nothing more to look at.
        if (!loaded) continue;
        EXPECT_EQ(loaded->Id(), 7);
        EXPECT_EQ(loaded->Width(), *icon.size);
        EXPECT_EQ(loaded->Height(), *icon.size);
        EXPECT_NE(loaded->Picture(), nullptr);
    }
}

TEST(DialogQtIcons, SetIconGivesTheWindowItsPictures) {
    const std::vector<unsigned char> small = Png(16, Qt::red);
    const std::vector<unsigned char> big = Png(32, Qt::blue);
    const std::array<std::span<const unsigned char>, 1> smallImages = {small};
    const std::array<std::span<const unsigned char>, 1> bigImages = {big};
    const auto smallIcon = LoadIcon({1, smallImages});
    const auto bigIcon = LoadIcon({2, bigImages});
    ASSERT_TRUE(smallIcon && bigIcon);
    TestDialog dialog([&](TestDialog& self) {
        EXPECT_TRUE(TopLevel()->windowIcon().isNull());
        self.SetIcon(*bigIcon, true);
        // The second call has to add its picture beside the first one's; replacing it would lose
        // the 32-pixel size checked below.
        self.SetIcon(*smallIcon, false);
        const QList<QSize> sizes = TopLevel()->windowIcon().availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(16, 16)));
        EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    });
    dialog.DoModal();
}

TEST(DialogQtCursor, TheWaitCursorShowsForItsLifetime) {
    TestDialog dialog([](TestDialog&) {
        {
            // The inner block ends the object's life before the last check, which expects the
            // override to be gone.
            const WaitCursor waiting;
            // Qt returns null when no override cursor is set, so this must hold before the shape
            // is read.
            ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    });
    dialog.DoModal();
}

// --- Accessibility -----------------------------------------------------------------------------

QString NameOf(QAccessibleInterface* element) { return element != nullptr ? element->text(QAccessible::Name) : QStringLiteral("<none>"); }

// Null for a missing element and for one without a table interface, so the readers below can test
// one pointer for both.
QAccessibleTableInterface* TableOf(QAccessibleInterface* element) {
    return element != nullptr ? element->tableInterface() : nullptr;
}

TEST(DialogQtAccessibility, ControlsTellTheirTexts) {
    struct AccessibleCase {
        const char* what;
        int id;
        // Goes from the control's own accessible object to the element under test, which may be a
        // child, a heading or a cell, and returns its text.
        std::function<QString(QAccessibleInterface*)> read;
        QString expected;
    };
    const std::vector<AccessibleCase> cases = {
        {"button", kApply, NameOf, "Apply"},
        {"static", kHint, NameOf, "Period hint"},
        {"tab control, by its current tab", kTabs, NameOf, "One"},
        {"tab", kTabs, [](QAccessibleInterface* tabs) { return NameOf(tabs->child(1)); }, "Two"},
        {"edit", kPeriod, [](QAccessibleInterface* edit) { return edit->text(QAccessible::Value); }, "15"},
        {"report view", kWatch, NameOf, "Name"},
        {"column heading", kWatch,
         [](QAccessibleInterface* view) { return TableOf(view) ? TableOf(view)->columnDescription(0) : QString(); }, "Name"},
        {"report row", kWatch,
         [](QAccessibleInterface* view) { return TableOf(view) ? NameOf(TableOf(view)->cellAt(1, 0)) : QString(); }, "beta"},
        {"small-icon row", kApps,
         [](QAccessibleInterface* view) { return TableOf(view) ? NameOf(TableOf(view)->cellAt(0, 0)) : QString(); }, "Apple"},
    };
    TestDialog dialog([&cases](TestDialog& self) {
        // The first tab becomes current as it is inserted, which is why the tab control is
        // expected to read "One".
        self.tabs.InsertItem(0, u"One");
        self.tabs.InsertItem(1, u"Two");
        self.watch.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
        self.watch.InsertItem(0, u"alpha");
        self.watch.InsertItem(1, u"beta");
        self.apps.InsertItem(0, u"Apple");
        self.apps.ShowWindow(SW_SHOW);
        // The views lay their rows out, as they have by the time a reader asks.
        QCoreApplication::processEvents();
        for (const AccessibleCase& element : cases) {
            SCOPED_TRACE(element.what);
            // Qt owns the interface it returns, so it is used here and not deleted.
            QAccessibleInterface* found = QAccessible::queryAccessibleInterface(Find(element.id));
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(element.read(found), element.expected);
        }
    });
    dialog.DoModal();
}

}  // namespace
