/*
 * Puts one sample dialog through a modal run under a scripted user and checks what the program and
 * the user each see of it. TestDialog supplies the template, the handlers and the data exchange,
 * and notes in its public members what reached it. Run installs a callback that acts through a
 * DialogDriver while DoModal is running; checks of the result, the saved members and the event log
 * follow once DoModal has returned. The fake keeps its windows, boxes, events and user in state
 * shared by the whole process, so the FakeDialog fixture resets it before each of its tests. The
 * death tests at the end cover actions that must stop the program.
 */
#include "platform/fake/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/dialog.h"
#include "platform/fake/device.h"
#include "platform/message_box.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace {

using platform::ControlKind;
using platform::CtlColor;
using platform::Rect;

// The ids turn up as literal text in the death tests, such as "control 104 is hidden", so
// renumbering a control means changing those patterns too.
constexpr int kCount = 101;   // a plain edit: 10..999
constexpr int kDigits = 102;  // a digits-only edit: 0..100
constexpr int kApply = 103;
constexpr int kHidden = 104;  // a button that starts hidden
constexpr int kLabel = 105;
constexpr int kTabs = 106;
constexpr int kSingle = 107;  // list views: single selection, multiple, sorted
constexpr int kMulti = 108;
constexpr int kSorted = 109;

// Tests find the window by this caption, and the event log repeats it in "DoModal Test Dialog", so
// the two must change together.
constexpr std::u16string_view kCaption = u"Test Dialog";
constexpr int kIconId = 77;
constexpr platform::Color kLight = platform::RGB(200, 220, 240);
constexpr platform::Color kEditBackground = platform::RGB(1, 2, 3);

// Positions and sizes are in dialog units, as x, y, width, height. The order of the rows matters:
// the tests expect the visible controls and the colour requests in this order.
constexpr platform::ControlTemplate kControls[] = {
    {kCount, ControlKind::Edit, u"", {10, 10, 40, 12}, platform::WS_TABSTOP | platform::ES_AUTOHSCROLL, true},
    {kDigits, ControlKind::Edit, u"", {60, 10, 30, 12}, platform::ES_NUMBER, true},
    {kApply, ControlKind::Button, u"Apply", {100, 10, 40, 14}, platform::WS_TABSTOP, true},
    {kHidden, ControlKind::Button, u"Later", {100, 30, 40, 14}, 0, false},
    {kLabel, ControlKind::Static, u"Seconds", {10, 30, 40, 8}, platform::SS_LEFT, true},
    {kTabs, ControlKind::TabControl, u"", {0, 150, 160, 14}, platform::TCS_BOTTOM, true},
    {kSingle, ControlKind::ListView, u"", {0, 40, 80, 50}, platform::LVS_REPORT | platform::LVS_SINGLESEL, true},
    {kMulti, ControlKind::ListView, u"", {80, 40, 80, 50}, platform::LVS_REPORT, true},
    {kSorted, ControlKind::ListView, u"", {0, 90, 160, 50},
     platform::LVS_REPORT | platform::LVS_SORTASCENDING | platform::LVS_SINGLESEL, true},
};
// The client area of 160 by 165 dialog units becomes 240 by 268 pixels: 160 * 1.5 = 240, and 165 *
// 1.625 = 268.125, rounded to 268. The painting tests rely on that size.
constexpr platform::DialogTemplate kTemplate{200, 160, 165, kCaption, kControls};

// The start of a PNG: signature, the header chunk's length and type, width and height.
std::vector<unsigned char> PngHeader(std::uint32_t width, std::uint32_t height) {
    // Eight signature bytes, then the length 13 as four bytes with the highest first, then the
    // chunk type: 16 bytes, to which the two sizes add 8, making 24.
    std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t value : {width, height}) {
        // PNG stores numbers with the highest byte first, so the shifts run 24, 16, 8, 0. A width
        // of 0x0102 is written as 0, 0, 1, 2.
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(value >> shift));
    }
    return png;
}

// Offers the loader a single image. The span only points into `bytes`, which therefore has to stay
// alive for the length of the call.
std::optional<platform::Icon> LoadFrom(int id, const std::vector<unsigned char>& bytes) {
    const std::vector<std::span<const unsigned char>> images{bytes};
    return platform::LoadIcon({id, images});
}

class TestDialog : public platform::Dialog {
public:
    // The handlers capture `this`, so a TestDialog has to stay where it was built. They are
    // registered in the constructor body, when the members they use, `tick` among them, are
    // already initialised.
    TestDialog() : platform::Dialog(kTemplate) {
        Messages().OnClicked(kApply, [this] { Apply(); });
        Messages().OnClicked(kHidden, [this] { handled.push_back("later"); });
        Messages().OnNotify(kTabs, platform::Notify::TCN_SELCHANGE, [this](const platform::Notification&) {
            // The tab is read from the control rather than from the notification. That gives the
            // new tab because SelectTab stores the index before it notifies.
            handled.push_back("tab " + std::to_string(tabs.GetCurSel()));
            return std::intptr_t{0};
        });
        Messages().OnRegistered(tick, [this](std::uintptr_t wParam, std::intptr_t lParam) {
            handled.push_back("tick " + std::to_string(wParam) + " " + std::to_string(lParam));
            return std::intptr_t{0};
        });
        Messages().OnSize([this] { handled.push_back("size"); });
        Messages().OnCtlColor([this](platform::ControlColors& colors, int id, CtlColor kind, const platform::Brush*) {
            return ChooseColors(colors, id, kind);
        });
        Messages().OnEraseBackground([this](platform::Canvas& canvas) {
            // The fill comes before the icon, which it would otherwise paint over. It covers just
            // the clip box, so a test can tell from the recorded fill which part was erased.
            canvas.PatBlt(canvas.GetClipBox(), light);
            if (icon) canvas.DrawIcon(10, 20, *icon);
            return true;
        });
    }

    // Both starting values lie within their ranges and differ from what the save cases type, so a
    // member that a rejected save left alone can be recognised.
    std::int32_t count = 250;
    std::int32_t digits = 7;
    // Handlers and posters must use the same registered number, so tests take it from here instead
    // of registering the name again.
    const std::uint32_t tick = platform::RegisterWindowMessage(u"TestTick");
    std::vector<std::string> handled;
    std::vector<std::pair<int, CtlColor>> colorsAsked;
    std::vector<int> tabInserts;
    std::optional<platform::Icon> icon = LoadFrom(kIconId, PngHeader(16, 12));
    // ChooseColors hands out a pointer to this brush, so it is a member and lives as long as the
    // dialog does.
    platform::Brush light = platform::CreateSolidBrush(kLight);

    platform::Edit countEdit{kCount};
    platform::Edit digitsEdit{kDigits};
    platform::Button applyButton{kApply};
    platform::Button hiddenButton{kHidden};
    platform::Static label{kLabel};
    platform::TabControl tabs{kTabs};
    platform::ListView single{kSingle};
    platform::ListView multi{kMulti};
    platform::ListView sorted{kSorted};

protected:
    bool OnInitDialog() override {
        platform::Dialog::OnInitDialog();
        // The second insert asks for position 5 with one tab present and is appended at 1; "Two"
        // then goes in at 1 and pushes "Three" to 2; -1 is refused. The returned positions are 0,
        // 1, 1, -1 and the tabs read One, Two, Three.
        const std::pair<int, std::u16string_view> inserts[] = {{0, u"One"}, {5, u"Three"}, {1, u"Two"}, {-1, u"None"}};
        for (const auto& [index, text] : inserts) tabInserts.push_back(tabs.InsertItem(index, text));
        // Dereferenced without a check, so `icon` must hold a loaded icon whenever the dialog
        // opens. The big and the small icon are set from the same one.
        SetIcon(*icon, true);
        SetIcon(*icon, false);
        return true;
    }

    // Serves both directions: members to controls when the dialog opens, and controls to members
    // on OK. The order is part of what is tested, because a rejected field ends the save and the
    // fields after it keep their old values.
    void DoDataExchange(platform::DataExchange& exchange) override {
        for (platform::ControlObject* object : std::initializer_list<platform::ControlObject*>{
                 &countEdit, &digitsEdit, &applyButton, &hiddenButton, &label, &tabs, &single, &multi, &sorted}) {
            exchange.Control(*object);
        }
        exchange.Text(kCount, count);
        // The check follows the transfer of its own field, so on OK a number out of range is
        // already in the member when it is refused: typing 5 leaves `count` at 5. Placed after the
        // transfer of `digits`, it would let that field be saved as well.
        exchange.MinMaxInt(count, 10, 999);
        exchange.Text(kDigits, digits);
        exchange.MinMaxInt(digits, 0, 100);
    }

private:
    // A box while the wait cursor shows: ticks may arrive while it is up.
    void Apply() {
        // Lives to the end of the function, so the cursor is still on while the box is up and goes
        // off after "applied" has been noted.
        const platform::WaitCursor wait;
        handled.push_back("apply");
        platform::MessageBox(Handle(), u"Applying", u"Test", platform::MB_OK);
        handled.push_back("applied");
    }

    // Shows the two ways to answer: a label gets a brush and a transparent background, while an
    // edit gets just a text background and no brush. Each request is noted before the kind is
    // looked at, so kinds that are left alone are recorded too.
    const platform::Brush* ChooseColors(platform::ControlColors& colors, int id, CtlColor kind) {
        colorsAsked.emplace_back(id, kind);
        if (kind == CtlColor::Static) {
            colors.backgroundMode = platform::BackgroundMode::Transparent;
            return &light;
        }
        if (kind == CtlColor::Edit) colors.textBackground = kEditBackground;
        return nullptr;
    }
};

class FakeDialog : public ::testing::Test {
protected:
    // Drops the user, the failure switch, the boxes and the events of the test before, any of
    // which would change what the next dialog does or what its log holds.
    void SetUp() override { fake::Reset(); }

    // Runs the dialog with `user` as its user; DoModal's result.
    static int Run(TestDialog& dialog, std::function<void(fake::DialogDriver&)> user) {
        // The user has to be in place before DoModal starts, since a dialog without one is
        // cancelled at once. It stays registered after the run, until another replaces it or Reset
        // drops it.
        fake::OnDialog(std::move(user));
        return dialog.DoModal();
    }
};

// Compares whole lines, so a line that merely contains the text does not count.
bool Logged(const std::string& line) {
    const std::vector<std::string> events = fake::Events();
    return std::find(events.begin(), events.end(), line) != events.end();
}

// Gives row positions in ascending order, whatever order the rows were selected in, and an empty
// list when none is selected.
std::vector<int> SelectedRows(const fake::DialogDriver& driver, int id) {
    std::vector<int> selected;
    const std::vector<fake::ListRow> rows = driver.Rows(id);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].selected) selected.push_back(static_cast<int>(i));
    }
    return selected;
}

// --- The window -----------------------------------------------------------------------------

TEST_F(FakeDialog, RunsAsAWindowOfTheProgramLaidOutFromItsTemplate) {
    TestDialog dialog;
    // Kept outside the callback because the driver is of use just during the run, while the check
    // that the window is gone comes after it.
    std::optional<platform::WindowId> window;
    const int result = Run(dialog, [&](fake::DialogDriver& driver) {
        window = driver.Window();
        EXPECT_EQ(platform::FindWindow(kCaption), driver.Window());
        EXPECT_EQ(platform::GetWindowThreadProcessId(driver.Window()), fake::kOwnProcessId);
        EXPECT_EQ(dialog.Handle(), driver.Window());
        EXPECT_EQ(driver.Text(kLabel), u"Seconds");
        // A unit is 1.5 pixels across and 1.625 down, and edges rather than sizes are rounded:
        // left 10 gives 15, top 10 gives 16.25 and so 16, right 50 gives 75, bottom 22 gives 35.75
        // and so 36.
        EXPECT_EQ(driver.PixelRect(kCount), (Rect{15, 16, 75, 36})) << "10,10,40,12 in dialog units";
        EXPECT_EQ(driver.PixelRect(kTabs), (Rect{0, 244, 240, 267}));
        EXPECT_EQ(driver.VisibleControls(),
                  (std::vector<int>{kCount, kDigits, kApply, kLabel, kTabs, kSingle, kMulti, kSorted}));
        EXPECT_EQ(driver.Icons(true), std::vector<int>{kIconId});
        EXPECT_EQ(driver.Icons(false), std::vector<int>{kIconId});
        EXPECT_FALSE(driver.Ended());
    });

    EXPECT_EQ(result, platform::IDCANCEL) << "a user who leaves cancels";
    ASSERT_TRUE(window);
    EXPECT_FALSE(fake::WindowExists(*window));
    EXPECT_FALSE(dialog.Handle());
    const std::vector<std::string> events = fake::Events();
    const auto opened = std::find(events.begin(), events.end(), "DoModal Test Dialog");
    EXPECT_NE(opened, events.end());
    // Searching on from the opening line checks the order as well as the presence: an EndDialog
    // logged before the dialog opened would not be found. The 2 is IDCANCEL.
    EXPECT_NE(std::find(opened, events.end(), "EndDialog 2"), events.end());
}

TEST_F(FakeDialog, WithoutAUserTheDialogIsCancelledAtOnce) {
    TestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(dialog.tabInserts.size(), 4u) << "it was initialised";
}

TEST_F(FakeDialog, FailingCreationRunsNothingAndResetForgetsFailureAndUser) {
    bool ran = false;
    fake::OnDialog([&](fake::DialogDriver&) { ran = true; });
    // The switch stays on until Reset, so the second dialog below can open only because Reset has
    // cleared it.
    fake::SetDialogFails(true);
    {
        TestDialog dialog;
        EXPECT_EQ(dialog.DoModal(), -1);
        EXPECT_TRUE(dialog.tabInserts.empty()) << "never initialised";
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(Logged("DoModal Test Dialog"));
    EXPECT_FALSE(platform::FindWindow(kCaption));

    // Has to clear two things: the failure, or DoModal would give -1 again, and the user, or `ran`
    // would turn true.
    fake::Reset();
    TestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    EXPECT_FALSE(ran) << "Reset drops the user";
}

// --- The data exchange ----------------------------------------------------------------------

TEST_F(FakeDialog, LoadWritesMembersAsDecimal) {
    // 0 and -12 lie below the range of 10 to 999 and are still shown: loading does not reject a
    // value for its range. The 7 in the second edit shows that the exchange went on past that
    // check.
    const std::pair<std::int32_t, std::u16string_view> cases[] = {
        {250, u"250"}, {0, u"0"}, {-12, u"-12"}, {std::numeric_limits<std::int32_t>::min(), u"-2147483648"}};
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        TestDialog dialog;
        dialog.count = value;
        Run(dialog, [&](fake::DialogDriver& driver) {
            EXPECT_EQ(driver.Text(kCount), text);
            EXPECT_EQ(driver.Text(kDigits), u"7");
        });
    }
}

// One row of the save table. `count` and `digits` are what the members must hold after the dialog
// has closed, also where the save was refused; `focused` is compared just for rows with a prompt.
struct SaveCase {
    const char* name;
    std::u16string typedCount;
    std::u16string typedDigits;
    std::int32_t count;   // the member after OK
    std::int32_t digits;
    std::u16string prompt;  // empty: the dialog closes
    int focused = 0;
};

class DialogSave : public FakeDialog, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(DialogSave, OkSavesOrPromptsAndStops) {
    const SaveCase& c = GetParam();
    TestDialog dialog;
    const int result = Run(dialog, [&](fake::DialogDriver& driver) {
        driver.Type(kCount, c.typedCount);
        driver.Type(kDigits, c.typedDigits);
        driver.PressOk();
        EXPECT_EQ(driver.Ended(), c.prompt.empty());
        // With a prompt the dialog is still open, so the user looks at the box and the focus and
        // then leaves, which cancels. That is why a refused save ends in IDCANCEL below.
        if (c.prompt.empty()) return;
        EXPECT_EQ(driver.FocusedControl(), c.focused);
        const std::vector<fake::Box> boxes = fake::Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, driver.Window());
        EXPECT_EQ(boxes[0].text, c.prompt);
        EXPECT_EQ(boxes[0].caption, u"Program");
        EXPECT_EQ(boxes[0].type, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    });
    EXPECT_EQ(result, c.prompt.empty() ? platform::IDOK : platform::IDCANCEL);
    // Cancelling does not undo what a refused OK had already stored. In LaterFieldRejected, 42
    // passes and stays, and the refused 500 stays in `digits`.
    EXPECT_EQ(dialog.count, c.count);
    EXPECT_EQ(dialog.digits, c.digits);
}

// Holds the limits that DoDataExchange gives for `count`, so a change of either limit there has to
// be made here as well.
const std::u16string kRange = u"Enter an integer between 10 and 999.";

// The two buffer rows pin down how much of a text the exchange reads: 63 characters. After 60
// spaces three digits fit, so 1234567890 is saved as 123; after 64 spaces no digit is left and the
// text counts as no integer. A number too large for 32 bits saturates, and is then refused by the
// range check.
INSTANTIATE_TEST_SUITE_P(
    Fields, DialogSave,
    ::testing::Values(
        SaveCase{"Plain", u"42", u"55", 42, 55, u""}, SaveCase{"LeadingSpace", u" 500", u"55", 500, 55, u""},
        SaveCase{"TrailingLetters", u"12abc", u"55", 12, 55, u""},
        SaveCase{"Letters", u"abc", u"55", 250, 7, u"Enter an integer.", kCount},
        SaveCase{"Empty", u"", u"55", 250, 7, u"Enter an integer.", kCount},
        SaveCase{"BelowRangeKeepsTheValue", u"5", u"55", 5, 7, kRange, kCount},
        SaveCase{"SaturatedAboveRange", u"99999999999", u"55", std::numeric_limits<std::int32_t>::max(), 7, kRange,
                 kCount},
        SaveCase{"DigitsBeyondTheBuffer", std::u16string(64, u' ') + u"123456", u"55", 250, 7, u"Enter an integer.",
                 kCount},
        SaveCase{"NumberCutByTheBuffer", std::u16string(60, u' ') + u"1234567890", u"55", 123, 55, u""},
        SaveCase{"LaterFieldRejected", u"42", u"500", 42, 500, u"Enter an integer between 0 and 100.", kDigits}),
    [](const ::testing::TestParamInfo<SaveCase>& row) { return std::string(row.param.name); });

// A refused OK must leave the dialog usable: the same run goes on, the second OK is judged afresh,
// and the single box shows that the corrected text raised no prompt.
TEST_F(FakeDialog, OkClosesOnceTheFieldIsFixed) {
    TestDialog dialog;
    const int result = Run(dialog, [&](fake::DialogDriver& driver) {
        driver.Type(kCount, u"abc");
        driver.PressOk();
        EXPECT_FALSE(driver.Ended());
        driver.Type(kCount, u"300");
        driver.PressOk();
        EXPECT_EQ(driver.Result(), platform::IDOK);
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_EQ(dialog.count, 300);
    EXPECT_EQ(fake::Boxes().size(), 1u);
}

// The typed text could not be saved, so the absence of a box shows that cancelling does not run
// the checks at all.
TEST_F(FakeDialog, CancelClosesWithoutSaving) {
    TestDialog dialog;
    const int result = Run(dialog, [&](fake::DialogDriver& driver) {
        driver.Type(kCount, u"abc");
        driver.Cancel();
        EXPECT_EQ(driver.Result(), platform::IDCANCEL);
    });
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_EQ(dialog.count, 250);
    EXPECT_TRUE(fake::Boxes().empty());
    EXPECT_TRUE(Logged("EndDialog 2"));
}

TEST(ScanInt, ReadsWhatPercentDReads) {
    // Leading white space is skipped, one sign is allowed directly before the digits, and reading
    // stops at the first other character. "+ 1" gives nothing because a space follows the sign,
    // and numbers beyond 32 bits stop at the nearest limit.
    const std::pair<std::u16string, std::optional<std::int32_t>> cases[] = {
        {u" 42", 42},
        {u"-7", -7},
        {u"+3", 3},
        {u"\t\n 8", 8},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"abc", std::nullopt},
        {u"-", std::nullopt},
        {u"+ 1", std::nullopt},
        {u"12abc", 12},
        {u"99999999999", std::numeric_limits<std::int32_t>::max()},
        {u"-99999999999", std::numeric_limits<std::int32_t>::min()},
        {std::u16string(64, u' ') + u"123456", 123456},  // the exchange cuts it; the scan does not
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(platform::ScanInt(text), expected);
    }
}

TEST_F(FakeDialog, TypingIntoADigitsOnlyEditKeepsDigits) {
    // The driver filters by the edit's ES_NUMBER style: "1a2-3 " loses its letter, minus and space
    // and becomes 123, and "x" leaves the edit empty. The plain edit takes its text unchanged.
    const std::tuple<int, std::u16string_view, std::u16string_view> cases[] = {
        {kDigits, u"1a2-3 ", u"123"}, {kDigits, u"x", u""}, {kCount, u"a1 -b2", u"a1 -b2"}};
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver& driver) {
        for (const auto& [id, typed, kept] : cases) {
            driver.Type(id, typed);
            EXPECT_EQ(driver.Text(id), kept) << id;
        }
    });
}

// --- Messages -------------------------------------------------------------------------------

TEST_F(FakeDialog, PostedTicksArriveOnDeliveryOnceAndInOrder) {
    TestDialog dialog;
    // Copied so that the thread holds a plain number and no reference to the dialog; it finds the
    // window by its caption.
    const std::uint32_t tick = dialog.tick;
    Run(dialog, [&](fake::DialogDriver& driver) {
        ASSERT_TRUE(platform::CreateThread([tick] {
            const auto window = platform::FindWindow(kCaption);
            if (window) platform::PostMessage(*window, tick, 3, 4);
        }));
        const platform::WindowId other = fake::AddWindow(u"Other", 500);
        // Goes into the same list of posted messages as the others. Delivery picks by window id,
        // so this one is passed over and "tick 9 9" must not show up in `handled`.
        platform::PostMessage(other, tick, 9, 9);
        EXPECT_FALSE(fake::RunThread(0, 1));
        platform::PostMessage(driver.Window(), tick, 5, 6);
        EXPECT_TRUE(dialog.handled.empty()) << "posted, not yet delivered";

        driver.DeliverPosted();
        EXPECT_EQ(dialog.handled, (std::vector<std::string>{"tick 3 4", "tick 5 6"}));
        // The window remembers how far into the list it has read, so a second delivery starts
        // behind the messages already handed out and finds nothing.
        driver.DeliverPosted();
        EXPECT_EQ(dialog.handled.size(), 2u) << "each message arrives once";
    });
}

TEST_F(FakeDialog, ABoxOpenedByAHandlerLetsTicksArrive) {
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver& driver) {
        fake::OnBox([&](const fake::Box& box) {
            EXPECT_EQ(box.owner, driver.Window());
            // Stands in for the box's own message loop. It runs inside the click on Apply, so the
            // tick lands between "apply" and "applied".
            driver.DeliverPosted();
            return platform::IDOK;
        });
        platform::PostMessage(driver.Window(), dialog.tick, 1, 2);
        driver.Click(kApply);
        EXPECT_EQ(dialog.handled, (std::vector<std::string>{"apply", "tick 1 2", "applied"}));
        // Apply has returned and its cursor is off again, yet the count is 1: it tells how many
        // wait cursors were shown, not how many are on now.
        EXPECT_EQ(driver.WaitCursorCount(), 1);
    });
    const std::vector<std::string> events = fake::Events();
    // Each search starts where the one before ended. A missing line makes its search and the later
    // ones return the end, so the single check at the bottom covers all three lines and their
    // order.
    const auto on = std::find(events.begin(), events.end(), "WaitCursor on");
    const auto box = std::find(on, events.end(), "MessageBox Test");
    EXPECT_NE(std::find(box, events.end(), "WaitCursor off"), events.end()) << "the cursor waits around the box";
}

TEST_F(FakeDialog, TabsStayOnTheirTabAndNotifyOnlyOnAChange) {
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver& driver) {
        EXPECT_EQ(dialog.tabInserts, (std::vector<int>{0, 1, 1, -1})) << "past the end appends; negative fails";
        EXPECT_EQ(driver.Tabs(), (std::vector<std::u16string>{u"One", u"Two", u"Three"}));
        EXPECT_EQ(driver.CurrentTab(), 0) << "the first tab inserted";
        EXPECT_TRUE(dialog.handled.empty()) << "inserting notifies nothing";

        driver.SelectTab(2);
        // Tapping the current tab again must send nothing, which is why just one "tab 2" is
        // expected.
        driver.SelectTab(2);
        EXPECT_EQ(dialog.handled, std::vector<std::string>{"tab 2"});
        // The new tab goes in before the current one, so the current index moves from 2 to 3 and
        // still means "Three". The next insert lands behind it, at 4, and moves nothing.
        EXPECT_EQ(dialog.tabs.InsertItem(2, u"Two and a half"), 2);
        EXPECT_EQ(driver.CurrentTab(), 3) << "still on Three";
        EXPECT_EQ(dialog.tabs.InsertItem(9, u"Four"), 4);
        EXPECT_EQ(driver.CurrentTab(), 3);
        EXPECT_EQ(dialog.tabs.GetItemCount(), 5);
    });
}

// Column taps are the contract's; the fake's driver also tells the headings.
TEST_F(FakeDialog, ResizeReachesItsHandlerAndTheDriverTellsTheHeadings) {
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver& driver) {
        dialog.multi.InsertColumn(0, u"Name", platform::LVCFMT_LEFT, 100);
        // Position 9 is past the end, so the column is appended at 1. The negative position below
        // is refused and adds no heading.
        dialog.multi.InsertColumn(9, u"Size", platform::LVCFMT_LEFT, 60);
        dialog.multi.InsertColumn(-1, u"None", platform::LVCFMT_LEFT, 60);
        EXPECT_EQ(driver.Columns(kMulti), (std::vector<std::u16string>{u"Name", u"Size"}));
        // The height given is that of the whole window: the caption and menu strips take 52
        // pixels, leaving 240 - 52 = 188 for the client area. Resize calls the size handler first
        // and then erases the new area, which is the last paint checked here.
        driver.Resize(320, 240);
        EXPECT_EQ(dialog.handled, (std::vector<std::string>{"size"}));
        ASSERT_FALSE(driver.Paints().empty());
        EXPECT_EQ(driver.Paints().back().clip, (platform::Rect{0, 0, 320, 188}));
    });
}

// --- Colours and painting ---------------------------------------------------------------------

TEST_F(FakeDialog, EveryControlButListViewsIsAskedItsColoursOnce) {
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver& driver) {
        // In template order and once each. The hidden button is asked too, the tab control counts
        // as Other, and the three list views are missing.
        const std::vector<std::pair<int, CtlColor>> asked{{kCount, CtlColor::Edit},    {kDigits, CtlColor::Edit},
                                                          {kApply, CtlColor::Button},  {kHidden, CtlColor::Button},
                                                          {kLabel, CtlColor::Static},  {kTabs, CtlColor::Other}};
        EXPECT_EQ(dialog.colorsAsked, asked);

        const fake::ControlLook label = driver.Look(kLabel);
        EXPECT_EQ(label.brush, kLight);
        EXPECT_EQ(label.colors.backgroundMode, platform::BackgroundMode::Transparent);
        const fake::ControlLook edit = driver.Look(kCount);
        EXPECT_FALSE(edit.brush);
        EXPECT_EQ(edit.colors.textBackground, kEditBackground);
        EXPECT_FALSE(driver.Look(kApply).brush);
        EXPECT_FALSE(driver.Look(kSingle).brush);
    });
}

TEST_F(FakeDialog, TheWholeClientIsErasedOnceAtTheStart) {
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver& driver) {
        const std::vector<fake::Paint> paints = driver.Paints();
        ASSERT_EQ(paints.size(), 1u);
        EXPECT_EQ(paints[0].clip, (Rect{0, 0, 240, 268}));
        ASSERT_EQ(paints[0].fills.size(), 1u);
        EXPECT_EQ(paints[0].fills[0].rect, paints[0].clip);
        EXPECT_EQ(paints[0].fills[0].color, kLight);
        ASSERT_EQ(paints[0].icons.size(), 1u);
        EXPECT_EQ(paints[0].icons[0].id, kIconId);
        // The icon is drawn at 10,20 in its own size, so the right edge is 10 + 16 = 26 and the
        // bottom 20 + 12 = 32.
        EXPECT_EQ(paints[0].icons[0].rect, (Rect{10, 20, 26, 32})) << "at its own 16 x 12";
    });
}

TEST_F(FakeDialog, InvalidateRectErasesTheClippedPartAtOnce) {
    struct Case {
        Rect rect;
        bool erase;
        std::string logged;
        std::optional<Rect> clip;  // none: nothing is erased
    };
    // The client area is 240 by 268, so the first rectangle is cut to 240,268. The last begins at
    // x = 240, where the area already ends because right edges are exclusive, so nothing is left
    // to erase.
    const Case cases[] = {
        {{200, 250, 260, 300}, true, "InvalidateRect 200,250,260,300 erase", Rect{200, 250, 240, 268}},
        {{155, 160, 203, 208}, true, "InvalidateRect 155,160,203,208 erase", Rect{155, 160, 203, 208}},
        {{10, 10, 50, 50}, false, "InvalidateRect 10,10,50,50 noerase", std::nullopt},
        {{240, 0, 300, 10}, true, "InvalidateRect 240,0,300,10 erase", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // The log would otherwise still hold the lines of the earlier cases.
        fake::ClearEvents();
        TestDialog dialog;
        Run(dialog, [&](fake::DialogDriver& driver) {
            dialog.InvalidateRect(c.rect, c.erase);
            EXPECT_TRUE(Logged(c.logged));
            const std::vector<fake::Paint> paints = driver.Paints();
            // The first paint is the erase at opening, so a rectangle that is erased makes two.
            ASSERT_EQ(paints.size(), c.clip ? 2u : 1u);
            if (!c.clip) return;
            EXPECT_EQ(paints[1].clip, *c.clip);
            ASSERT_EQ(paints[1].fills.size(), 1u);
            EXPECT_EQ(paints[1].fills[0].rect, *c.clip);
        });
    }
}

// --- List views -----------------------------------------------------------------------------

// The driver's own way to select no row; the selection of rows is the contract's.
TEST_F(FakeDialog, SelectingNoRowsClearsTheSelection) {
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver& driver) {
        // Both kinds are tried because the driver treats them apart: a single-selection view keeps
        // just the last row asked for, and with an empty list there is no last row to take.
        for (platform::ListView* view : {&dialog.single, &dialog.multi}) {
            SCOPED_TRACE(view->Id());
            for (std::u16string_view text : {u"a", u"b", u"c"}) view->InsertItem(view->GetItemCount(), text);
            driver.SelectRows(view->Id(), {1});
            driver.SelectRows(view->Id(), {});
            EXPECT_EQ(SelectedRows(driver, view->Id()), std::vector<int>{});
        }
    });
}

// The fake keeps each row's image index, which the Qt side shows as its picture.
TEST_F(FakeDialog, RowsKeepTheImageTheyWereInsertedWith) {
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver& driver) {
        dialog.multi.InsertItem(0, u"x", 1);
        dialog.multi.InsertItem(1, u"y");
        const std::vector<std::u16string> batch = {u"c", u"a"};
        dialog.multi.InsertItems(batch, 3);
        dialog.sorted.InsertItem(0, u"b", 2);
        // The view sorts as it inserts, giving a, b, c. The expected images show that 2 moved to
        // the middle together with "b" instead of staying at the first position.
        dialog.sorted.InsertItems(batch, std::nullopt);
        const auto images = [&driver](int id) {
            std::vector<std::optional<int>> found;
            for (const fake::ListRow& row : driver.Rows(id)) found.push_back(row.image);
            return found;
        };
        EXPECT_EQ(images(kMulti), (std::vector<std::optional<int>>{1, std::nullopt, 3, 3}));
        EXPECT_EQ(images(kSorted), (std::vector<std::optional<int>>{std::nullopt, 2, std::nullopt}));
    });
}

TEST_F(FakeDialog, SetImageListGivesBackTheListBefore) {
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver&) {
        // The lists are told apart by address, so two with equal settings still count as
        // different. The normal list starts out empty although a small one has been set.
        const platform::ImageList first(16, 16, platform::ILC_MASK, 1, 1);
        const platform::ImageList second(16, 16, platform::ILC_MASK, 1, 1);
        EXPECT_EQ(dialog.multi.SetImageList(&first, platform::LVSIL_SMALL), nullptr);
        EXPECT_EQ(dialog.multi.SetImageList(&second, platform::LVSIL_SMALL), &first);
        EXPECT_EQ(dialog.multi.SetImageList(&first, platform::LVSIL_NORMAL), nullptr) << "each kind its own";
    });
}

// --- Icons ----------------------------------------------------------------------------------

TEST(FakeIcon, LoadReadsTheSizeFromThePngHeaderOnly) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::optional<std::pair<int, int>> size;
    };
    std::vector<unsigned char> gif{'G', 'I', 'F', '8', '9', 'a'};
    // Padded to 24 bytes, the length of a full header, so that its content and not its length is
    // the reason for the refusal.
    gif.resize(24);
    std::vector<unsigned char> otherChunk = PngHeader(16, 16);
    // Turns the chunk type IHDR into IDAT and leaves the signature and sizes valid, so the type
    // alone must cause the refusal.
    otherChunk[12] = 'I';
    otherChunk[13] = 'D';
    otherChunk[14] = 'A';
    otherChunk[15] = 'T';
    std::vector<unsigned char> truncated = PngHeader(16, 16);
    // Leaves 23 bytes, one short of the full height.
    truncated.pop_back();
    const Case cases[] = {
        {"small", PngHeader(16, 16), std::pair{16, 16}},
        {"big-endian", PngHeader(0x0102, 0x00010000), std::pair{258, 65536}},
        {"gif", gif, std::nullopt},
        {"other chunk", otherChunk, std::nullopt},
        {"truncated", truncated, std::nullopt},
        {"zero width", PngHeader(0, 16), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto icon = LoadFrom(156, c.bytes);
        ASSERT_EQ(icon.has_value(), c.size.has_value());
        if (!icon) continue;
        EXPECT_EQ(icon->Id(), 156);
        EXPECT_EQ(std::pair(icon->Width(), icon->Height()), *c.size);
        EXPECT_TRUE(icon->Picture());
    }
    EXPECT_FALSE(platform::LoadIcon({1, {}})) << "no image at all";
}

// --- What a user cannot do --------------------------------------------------------------------

class FakeDialogDeathTest : public FakeDialog {
protected:
    void SetUp() override {
        // In this style each death check starts the test program anew and runs this test up to the
        // check, instead of carrying on in a forked copy. The fixture's own set-up still has to be
        // called, since this override replaces it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        FakeDialog::SetUp();
    }
};

TEST_F(FakeDialogDeathTest, EveryActionFailsLoudlyOnceTheDialogHasEnded) {
    const std::pair<const char*, std::function<void(fake::DialogDriver&)>> actions[] = {
        {"SelectTab", [](fake::DialogDriver& d) { d.SelectTab(1); }},
        {"Type", [](fake::DialogDriver& d) { d.Type(kCount, u"1"); }},
        {"Click", [](fake::DialogDriver& d) { d.Click(kApply); }},
        {"SelectRows", [](fake::DialogDriver& d) { d.SelectRows(kMulti, {}); }},
        {"ClickColumn", [](fake::DialogDriver& d) { d.ClickColumn(kMulti, 0); }},
        {"Resize", [](fake::DialogDriver& d) { d.Resize(320, 240); }},
        {"PressOk", [](fake::DialogDriver& d) { d.PressOk(); }},
        {"Cancel", [](fake::DialogDriver& d) { d.Cancel(); }},
        {"DeliverPosted", [](fake::DialogDriver& d) { d.DeliverPosted(); }},
    };
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver& driver) {
        // Gives ClickColumn a column that exists, so the ended dialog is the one thing left for it
        // to fail on. It has to be inserted while the dialog is still running.
        dialog.multi.InsertColumn(0, u"Name", platform::LVCFMT_LEFT, 100);
        driver.Cancel();
        EXPECT_EQ(driver.Text(kLabel), u"Seconds") << "reading still works";
        for (const auto& [name, action] : actions) {
            SCOPED_TRACE(name);
            // The action dies in a child process, so the dialog here is unchanged and the next
            // action starts from the same state.
            EXPECT_DEATH(action(driver), "fake device: the dialog has ended");
        }
    });
}

TEST_F(FakeDialogDeathTest, HiddenUnknownOrWrongControlsCannotBeUsed) {
    // Each text is a pattern looked for in the error output, so a part of the message is enough.
    // The view has neither rows nor columns here, which makes 0 the first invalid index, and with
    // three tabs that is 3.
    const std::tuple<const char*, std::function<void(fake::DialogDriver&)>, const char*> actions[] = {
        {"hidden", [](fake::DialogDriver& d) { d.Click(kHidden); }, "control 104 is hidden"},
        {"unknown", [](fake::DialogDriver& d) { d.Click(999); }, "no control 999"},
        {"not an edit", [](fake::DialogDriver& d) { d.Type(kApply, u"1"); }, "another kind"},
        {"no such row", [](fake::DialogDriver& d) { d.SelectRows(kMulti, {0}); }, "has no row 0"},
        {"no such column", [](fake::DialogDriver& d) { d.ClickColumn(kMulti, 0); }, "has no column 0"},
        {"no such tab", [](fake::DialogDriver& d) { d.SelectTab(3); }, "no tab 3"},
        {"reading an unknown control", [](fake::DialogDriver& d) { d.Text(999); }, "no control 999"},
    };
    TestDialog dialog;
    Run(dialog, [&](fake::DialogDriver& driver) {
        EXPECT_EQ(driver.Text(kHidden), u"Later") << "a hidden control can be read";
        EXPECT_FALSE(driver.Visible(kHidden));
        for (const auto& [name, action, message] : actions) {
            SCOPED_TRACE(name);
            EXPECT_DEATH(action(driver), message);
        }
    });
}

TEST_F(FakeDialogDeathTest, ControlsFailLoudlyWhenTheirDialogDoesNotRun) {
    TestDialog dialog;
    dialog.DoModal();
    // The control is still bound after the run, so the failures below come from the dialog having
    // stopped and not from a control that was never attached.
    ASSERT_TRUE(dialog.label.IsBound());
    EXPECT_DEATH(dialog.label.SetWindowText(u"late"), "the dialog does not run");
    EXPECT_DEATH(dialog.InvalidateRect({0, 0, 1, 1}, true), "the dialog does not run");
}

}  // namespace
