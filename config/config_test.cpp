#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_app.h"
#include "config/config_dialog.h"
#include "config/dialog_template.h"
#include "config/monitoring.h"
#include "config/texts.h"
#include "platform/dialog.h"
#include "platform/fake/device.h"
#include "platform/fake/events_in_order.h"
#include "platform/fake/dialog.h"
#include "platform/message_box.h"
#include "store/processes.h"
#include "store/settings.h"

namespace {

using namespace config;
using Ids = std::vector<int>;
using Texts = std::vector<std::u16string>;

constexpr int kStoppedIconId = 156;
constexpr int kRunningIconId = 158;
constexpr platform::Rect kIndicator{155, 160, 203, 208};
constexpr platform::Color kLight{230, 230, 230};
constexpr platform::Color kDark{190, 190, 190};

const std::u16string kRangePrompt = u"Enter an integer between 10 and 999.";
const std::u16string kIntegerPrompt = u"Enter an integer.";

Texts BoxTexts() {
    Texts texts;
    for (const auto& box : fake::Boxes()) texts.push_back(box.text);
    return texts;
}

bool HasEventStarting(const std::string& prefix) {
    const auto events = fake::Events();
    return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

// A device with the period and both lists stored, and, unless told otherwise, the figures'
// subkey and the service's program.
struct Device {
    bool figuresKey = true;
    bool serviceProgram = true;
};

void MakeDevice(Device device) {
    fake::Reset();
    fake::SetText(store::kSettingsKey, store::kTimeValue, u"120");
    fake::SetText(store::kExceptionsKey, store::kIndexValue, u"0");
    fake::SetText(store::kWatchKey, store::kIndexValue, u"0");
    if (device.figuresKey) fake::CreateKey(store::kMemoryKey);
    if (device.serviceProgram) fake::AddFile(store::kServicePath);
}

class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override { MakeDevice({}); }

    // Opens the dialog and lets `user` drive it; the dialog's result.
    int Run(const std::function<void(fake::DialogDriver&)>& user) {
        fake::OnDialog([&](fake::DialogDriver& driver) {
            tickThread_ = fake::ThreadCount() - 1;
            user(driver);
        });
        ConfigDialog dialog;
        return dialog.DoModal();
    }

    // One run of the tick thread, then the tick handed to the dialog.
    void Tick(fake::DialogDriver& driver) const {
        fake::RunThread(tickThread_, 1);
        driver.DeliverPosted();
    }

    // Types `text` into the period edit and presses Apply; boxes before it are forgotten.
    static void TypeAndApply(fake::DialogDriver& driver, std::u16string_view text) {
        driver.Type(IDC_PERIOD, text);
        driver.Click(IDC_APPLY);
    }

    static std::optional<std::u16string> StoredTime() { return fake::Text(store::kSettingsKey, store::kTimeValue); }

    std::size_t tickThread_ = 0;
};

// --- Opening -------------------------------------------------------------------------------

struct OpeningCase {
    const char* name;
    std::function<void()> setUp;
    std::u16string edit;
    Texts boxes;
};

class ConfigOpeningTest : public ConfigDialogTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(ConfigOpeningTest, ShowsTheStoredPeriodOnTheSettingsPage) {
    GetParam().setUp();
    Ids visible;
    std::u16string edit;
    Run([&](fake::DialogDriver& d) {
        visible = d.VisibleControls();
        edit = d.Text(IDC_PERIOD);
        EXPECT_EQ(d.CurrentTab(), 0);
    });
    EXPECT_EQ(edit, GetParam().edit);
    EXPECT_EQ(BoxTexts(), GetParam().boxes);
    EXPECT_EQ(visible, (Ids{IDC_TABS, IDC_PERIOD, IDC_APPLY, IDC_PERIOD_HINT, IDC_SECONDS, IDC_START, IDC_STOP,
                            IDC_SERVICE_GROUP, IDC_STATE}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigOpeningTest,
    ::testing::Values(
        OpeningCase{"Stored", [] {}, u"120", {}},
        OpeningCase{"Absent", [] { fake::SetText(store::kSettingsKey, store::kTimeValue, u""); }, u"0", {}},
        OpeningCase{"NotANumber", [] { fake::SetText(store::kSettingsKey, store::kTimeValue, u"abc"); }, u"0", {}},
        OpeningCase{"MissingSubkey",
                    [] {
                        fake::Reset();
                        fake::SetText(store::kExceptionsKey, store::kIndexValue, u"0");
                        fake::SetText(store::kWatchKey, store::kIndexValue, u"0");
                    },
                    u"0",
                    {std::u16string(store::kMissingKeyText)}},
        OpeningCase{"NoKeysAtAll", [] { fake::Reset(); }, u"0",
                    // "Time", then the two counts; a count of 0 reads no entries.
                    Texts(3, std::u16string(store::kMissingKeyText))},
        OpeningCase{"NoListSubkeys",
                    [] {
                        fake::Reset();
                        fake::SetText(store::kSettingsKey, store::kTimeValue, u"30");
                    },
                    u"30", Texts(2, std::u16string(store::kMissingKeyText))},
        // Another program's write lock leaves the reads alone.
        OpeningCase{"WriteLockHeld", [] { fake::HoldRegistry(fake::RegistryHold::Write); }, u"120", {}},
        // One box for a registry that does not answer, and no read after it.
        OpeningCase{"ExclusivelyHeld", [] { fake::HoldRegistry(fake::RegistryHold::Exclusive); }, u"0",
                    {std::u16string(store::kBusyText)}},
        OpeningCase{"Denied", [] { fake::SetRegistryDenied(true); }, u"0",
                    {std::u16string(store::kDeniedText) + std::u16string(fake::kRegistryLocation)}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConfigDialogTest, OpensWithTabsColumnsListsAndFiguresAtZero) {
    fake::SetText(store::kExceptionsKey, store::kIndexValue, u"3");
    fake::SetText(store::kExceptionsKey, u"1", u"b.exe");
    fake::SetText(store::kExceptionsKey, u"3", u"a.exe");
    fake::SetText(store::kWatchKey, store::kIndexValue, u"1");
    fake::SetText(store::kWatchKey, u"1", u"w.exe");
    fake::StartProcess(u"z.exe");
    fake::StartProcess(u"Vorlane.exe");
    fake::StartProcess(u"z.exe");
    Run([](fake::DialogDriver& d) {
        EXPECT_EQ(d.Tabs(), (Texts{u"Настройки", u"Исключения", u"Процессы", u"Мониторинг", u"О программе"}));
        EXPECT_EQ(d.Columns(IDC_ALL_APPS), Texts{u"Все приложения"});
        EXPECT_EQ(d.Columns(IDC_EXCEPTIONS), Texts{u"Исключения"});
        EXPECT_EQ(d.Columns(IDC_PROCESSES), Texts{u"Процессы"});
        EXPECT_EQ(d.Columns(IDC_WATCH), Texts{u"Наблюдение"});
        EXPECT_EQ(d.RowTexts(IDC_EXCEPTIONS), (Texts{u"b.exe", u"", u"a.exe"}));
        EXPECT_EQ(d.RowTexts(IDC_WATCH), Texts{u"w.exe"});
        EXPECT_EQ(d.RowTexts(IDC_PROCESSES), (Texts{u"z.exe", u"Vorlane.exe", u"z.exe"}));
        EXPECT_TRUE(d.RowTexts(IDC_ALL_APPS).empty());
        for (const auto& row : d.Rows(IDC_EXCEPTIONS)) EXPECT_EQ(row.image, std::nullopt);
        for (const int id : {IDC_BEFORE, IDC_AFTER, IDC_FREED}) EXPECT_EQ(d.Text(id), u"0");
        EXPECT_EQ(d.Icons(true), Ids{128});
        EXPECT_EQ(d.Icons(false), Ids{128});
    });
}

TEST_F(ConfigDialogTest, IndexBeyondTheStoredEntriesCountsOnlyThose) {
    fake::SetText(store::kWatchKey, store::kIndexValue, u"2147483647");
    fake::SetText(store::kWatchKey, u"1", u"w.exe");
    Run([](fake::DialogDriver& d) {
        d.SelectTab(2);
        d.SelectRows(IDC_WATCH, {0});
        // Far more entries are absent than a list may hold, so it ends at "1", its last one.
        EXPECT_EQ(d.RowTexts(IDC_WATCH), Texts{u"w.exe"});
        d.Click(IDC_DELETE_WATCH);
        EXPECT_EQ(d.RowTexts(IDC_WATCH), Texts{});
    });
    EXPECT_EQ(fake::Text(store::kWatchKey, store::kIndexValue), u"0");
    EXPECT_EQ(fake::Text(store::kWatchKey, u"1"), std::nullopt);
}

TEST_F(ConfigDialogTest, ReadsThePeriodAndBothCountsBeforeTheListsAndStartsTheTickLast) {
    Run([](fake::DialogDriver&) {});
    EXPECT_TRUE(fake::EventsInOrder({"RegQueryValue SOFTWARE\\Apps\\Vorlane\\Settings\\Time",
                                     "RegQueryValue SOFTWARE\\Apps\\Vorlane\\ExeptBack\\Index",
                                     "RegQueryValue SOFTWARE\\Apps\\Vorlane\\Exept\\Index", "Snapshot",
                                     "CreateThread 0"}));
    EXPECT_EQ(fake::ThreadPriority(0), 3);
}

// --- Pages, colours, painting -------------------------------------------------------------------

struct PageCase {
    int tab;
    Ids visible;  // in template order
};

class ConfigPageTest : public ConfigDialogTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ConfigPageTest, ShowsExactlyThePageControlsAndTheTabs) {
    Run([](fake::DialogDriver& d) {
        d.SelectTab(4);  // from another page, so that every control was shown or hidden once
        d.SelectTab(GetParam().tab);
        EXPECT_EQ(d.CurrentTab(), GetParam().tab);
        EXPECT_EQ(d.VisibleControls(), GetParam().visible);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, ConfigPageTest,
    ::testing::Values(PageCase{0, {IDC_TABS, IDC_PERIOD, IDC_APPLY, IDC_PERIOD_HINT, IDC_SECONDS, IDC_START, IDC_STOP,
                                   IDC_SERVICE_GROUP, IDC_STATE}},
                      PageCase{1, {IDC_TABS, IDC_ALL_APPS, IDC_ADD_EXCEPTION, IDC_DELETE_EXCEPTION, IDC_REFRESH,
                                   IDC_EXCEPTIONS}},
                      PageCase{2, {IDC_TABS, IDC_REFRESH, IDC_PROCESSES, IDC_ADD_WATCH, IDC_WATCH, IDC_DELETE_WATCH}},
                      PageCase{3, {IDC_TABS, IDC_STATE, IDC_MONITOR_TITLE, IDC_FREED_HEADING, IDC_BEFORE_LABEL,
                                   IDC_AFTER_LABEL, IDC_BEFORE, IDC_BEFORE_UNIT, IDC_AFTER_UNIT, IDC_AFTER,
                                   IDC_FREED_LABEL, IDC_FREED, IDC_FREED_UNIT}},
                      PageCase{4, {IDC_TABS, IDC_ABOUT}}),
    [](const auto& row) { return "Tab" + std::to_string(row.param.tab); });

TEST_F(ConfigDialogTest, AboutPageNamesTheProductAndItsVersion) {
    Run([](fake::DialogDriver& d) {
        const std::u16string about = d.Text(IDC_ABOUT);
        EXPECT_NE(about.find(u"Vorlane"), std::u16string::npos);
        EXPECT_NE(about.find(u"0.71"), std::u16string::npos);
    });
}

TEST_F(ConfigDialogTest, StaticsButtonsAndTabsTakeTheDialogsBrushes) {
    Run([](fake::DialogDriver& d) {
        for (const int id : {IDC_PERIOD_HINT, IDC_STATE, IDC_ABOUT, IDC_FREED}) {
            EXPECT_EQ(d.Look(id).brush, kLight) << id;
            EXPECT_EQ(d.Look(id).colors.textBackground, kLight) << id;
        }
        for (const int id : {IDC_APPLY, IDC_START, IDC_REFRESH}) EXPECT_EQ(d.Look(id).brush, kDark) << id;
        EXPECT_EQ(d.Look(IDC_TABS).brush, kDark);
        EXPECT_EQ(d.Look(IDC_TABS).colors.backgroundMode, platform::BackgroundMode::Opaque);
        EXPECT_EQ(d.Look(IDC_PERIOD).brush, std::nullopt);
    });
}

TEST_F(ConfigDialogTest, BackgroundIsLightAndTheIndicatorFollowsTheServiceWithinOneTick) {
    Run([this](fake::DialogDriver& d) {
        const auto first = d.Paints();
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(first[0].fills.size(), 1u);
        EXPECT_EQ(first[0].fills[0].rect, first[0].clip);
        EXPECT_EQ(first[0].fills[0].color, kLight);
        ASSERT_EQ(first[0].icons.size(), 1u);
        EXPECT_EQ(first[0].icons[0].id, kStoppedIconId);  // no tick yet, even with a service
        EXPECT_EQ(first[0].icons[0].rect, kIndicator);

        const std::uint32_t pid = fake::StartProcess(u"Vorlane.exe");
        for (const int tab : {0, 3}) {
            d.SelectTab(tab);
            fake::StartProcess(u"other.exe");
            Tick(d);
            ASSERT_FALSE(d.Paints().empty());
            EXPECT_EQ(d.Paints().back().clip, kIndicator);
            EXPECT_EQ(d.Paints().back().icons.at(0).id, tab == 0 ? kRunningIconId : kStoppedIconId);
            if (tab == 0) fake::EndProcess(pid);  // stopped by another program
        }
    });
}

// A rotated screen: the controls stay where they were, and the background is painted over
// the whole new client area, with the indicator at its fixed pixels.
TEST_F(ConfigDialogTest, ResizeMovesNothingAndPaintsTheWholeClientArea) {
    struct SizeCase {
        int width;
        int height;
        platform::Rect client;
    };
    constexpr std::array<SizeCase, 3> kSizes = {
        {{320, 240, {0, 0, 320, 188}}, {240, 320, {0, 0, 240, 268}}, {480, 640, {0, 0, 480, 588}}}};
    Run([&kSizes](fake::DialogDriver& d) {
        std::vector<platform::Rect> before;
        for (const auto& control : ConfigTemplate().controls) before.push_back(d.PixelRect(control.id));
        for (const SizeCase& size : kSizes) {
            SCOPED_TRACE(size.width);
            d.Resize(size.width, size.height);
            std::size_t i = 0;
            for (const auto& control : ConfigTemplate().controls) EXPECT_EQ(d.PixelRect(control.id), before[i++]);
            const fake::Paint paint = d.Paints().back();
            EXPECT_EQ(paint.clip, size.client);
            ASSERT_EQ(paint.fills.size(), 1u);
            EXPECT_EQ(paint.fills[0].rect, size.client);
            EXPECT_EQ(paint.fills[0].color, kLight);
            ASSERT_EQ(paint.icons.size(), 1u);
            EXPECT_EQ(paint.icons[0].rect, kIndicator);
        }
    });
}

// --- Apply -----------------------------------------------------------------------------------

struct ApplyCase {
    const char* name;
    std::u16string typed;
    Texts boxes;
    std::u16string stored;  // "Time" afterwards
    std::u16string edit;    // edit 1001 afterwards
    bool launched;
};

class ConfigApplyTest : public ConfigDialogTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ConfigApplyTest, ChecksStoresRestartsAndShowsThePeriod) {
    const ApplyCase& c = GetParam();
    std::u16string edit;
    Run([&](fake::DialogDriver& d) {
        TypeAndApply(d, c.typed);
        edit = d.Text(IDC_PERIOD);
    });
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(StoredTime(), c.stored);
    EXPECT_EQ(edit, c.edit);
    EXPECT_EQ(fake::Created().size(), c.launched ? 1u : 0u);
}

const std::u16string kRejected(kRejectedPeriodText);
const std::u16string kRestarted(kRestartedText);

INSTANTIATE_TEST_SUITE_P(
    Periods, ConfigApplyTest,
    ::testing::Values(ApplyCase{"Ten", u"10", {kRestarted}, u"10", u"10", true},
                      ApplyCase{"FourHundredFifty", u"450", {kRestarted}, u"450", u"450", true},
                      ApplyCase{"FourHundredFiftyOne", u"451", {kRejected}, u"120", u"15", false},
                      ApplyCase{"Five", u"5", {kRangePrompt, kRejected}, u"120", u"15", false},
                      ApplyCase{"Thousand", u"1000", {kRangePrompt, kRejected}, u"120", u"15", false},
                      ApplyCase{"LeadingZeros", u"0030", {kRestarted}, u"30", u"30", true},
                      ApplyCase{"Empty", u"", {kIntegerPrompt, kRestarted}, u"120", u"120", true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConfigDialogTest, ApplyBoxesAreOwnedByTheDialogWithTheirCaptionsAndOkOnly) {
    std::optional<platform::WindowId> window;
    Run([&](fake::DialogDriver& d) {
        window = d.Window();
        TypeAndApply(d, u"5");
        TypeAndApply(d, u"60");
    });
    const auto boxes = fake::Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes) EXPECT_EQ(box.owner, window);
    EXPECT_EQ(boxes[0].caption, u"Program");  // the framework's prompt, named after the program
    EXPECT_EQ(boxes[1].caption, u"Ошибка");
    EXPECT_EQ(boxes[1].type, platform::MB_OK);
    EXPECT_EQ(boxes[2].caption, u"Vorlane");
    EXPECT_EQ(boxes[2].type, platform::MB_OK);
}

TEST_F(ConfigDialogTest, ApplyStopsTheRunningServiceBeforeItStartsTheNewOne) {
    const std::uint32_t old = fake::StartProcess(u"Vorlane.exe");
    Run([](fake::DialogDriver& d) { TypeAndApply(d, u"60"); });
    EXPECT_EQ(fake::Terminated(), std::vector<std::uint32_t>{old});
    ASSERT_EQ(fake::Created().size(), 1u);
    EXPECT_EQ(fake::Created()[0].path, store::kServicePath);
    EXPECT_EQ(BoxTexts(), Texts{kRestarted});
}

TEST_F(ConfigDialogTest, ApplyWithAServiceThatCannotBeStoppedShowsTwoBoxesAndStartsAnother) {
    fake::SetOpenFails(fake::StartProcess(u"Vorlane.exe"), true);
    Run([](fake::DialogDriver& d) { TypeAndApply(d, u"60"); });
    EXPECT_EQ(BoxTexts(), (Texts{std::u16string(kCannotStopText), kRestarted}));
    EXPECT_EQ(fake::Created().size(), 1u);
}

TEST_F(ConfigDialogTest, ApplyWithoutTheServiceProgramSaysItCannotStartIt) {
    MakeDevice({.serviceProgram = false});
    Run([](fake::DialogDriver& d) { TypeAndApply(d, u"60"); });
    EXPECT_EQ(BoxTexts(), Texts{std::u16string(kCannotRestartText)});
    EXPECT_EQ(StoredTime(), u"60");
}

// --- Start and Stop -----------------------------------------------------------------------------

struct ServiceCase {
    const char* name;
    int button;
    bool running;
    bool programThere;
    Texts boxes;
    bool runningAfter;
    bool editReloaded;  // typed text replaced by the period
};

class ConfigServiceControlTest : public ConfigDialogTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ConfigServiceControlTest, StartsOrStopsAsTheTableSays) {
    const ServiceCase& c = GetParam();
    if (!c.programThere) MakeDevice({.serviceProgram = false});
    if (c.running) fake::StartProcess(u"Vorlane.exe");
    std::u16string edit;
    Run([&](fake::DialogDriver& d) {
        d.Type(IDC_PERIOD, u"77");
        d.Click(c.button);
        edit = d.Text(IDC_PERIOD);
    });
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(store::IsServiceRunning(), c.runningAfter);
    EXPECT_EQ(edit, c.editReloaded ? u"120" : u"77");
    EXPECT_EQ(StoredTime(), u"120");  // neither button stores the period
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ConfigServiceControlTest,
    ::testing::Values(ServiceCase{"StartWhileRunningStopsIt", IDC_START, true, true, {}, false, false},
                      ServiceCase{"StartWhileStopped", IDC_START, false, true, {}, true, true},
                      ServiceCase{"StartWithoutTheProgram", IDC_START, false, false,
                                  {std::u16string(kCannotStartText)}, false, false},
                      ServiceCase{"StopWhileRunning", IDC_STOP, true, true, {}, false, true},
                      ServiceCase{"StopWhileStopped", IDC_STOP, false, true, {std::u16string(kNotFoundText)}, false,
                                  false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConfigDialogTest, StartOrStopOfAServiceThatCannotBeStoppedSaysSo) {
    fake::SetOpenFails(fake::StartProcess(u"Vorlane.exe"), true);
    Run([](fake::DialogDriver& d) {
        d.Click(IDC_START);
        d.Click(IDC_STOP);
    });
    EXPECT_EQ(BoxTexts(), (Texts{std::u16string(kCannotStopText), std::u16string(kCannotStopText)}));
    EXPECT_TRUE(fake::Created().empty());
}

TEST_F(ConfigDialogTest, SecondStartStartsTheServiceThatTheFirstStopped) {
    fake::StartProcess(u"Vorlane.exe");
    Run([](fake::DialogDriver& d) {
        d.Click(IDC_START);
        EXPECT_FALSE(store::IsServiceRunning());
        d.Click(IDC_START);
        EXPECT_TRUE(store::IsServiceRunning());
    });
    EXPECT_TRUE(fake::Boxes().empty());
}

// --- Services that are not this device's -----------------------------------------------------------

// Programs named "Vorlane.exe" that stand before this device's service in the table: the
// service of another device of this user, another user's program, and one of this device
// started from another file. None of them is this device's service.
enum class Foreign { OtherDevice, OtherUser, OtherFile };

std::uint32_t StartForeign(Foreign kind) {
    if (kind == Foreign::OtherFile) {
        fake::AddFile(u"\\Temp\\Vorlane.exe");
        auto created = platform::CreateProcess(u"\\Temp\\Vorlane.exe");
        return created ? created->dwProcessId : 0;
    }
    const auto pid = fake::StartProcess(u"Vorlane.exe");
    if (kind == Foreign::OtherDevice) fake::SetOfAnotherDevice(pid, true);
    if (kind == Foreign::OtherUser) fake::SetOfAnotherUser(pid, true);
    return pid;
}

struct ForeignCase {
    const char* name;
    Foreign foreign;
    int button;
    bool ownRunning;
    Texts boxes;
    bool ownRunningAfter;
};

class ConfigForeignServiceTest : public ConfigDialogTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ConfigForeignServiceTest, IndicatorAndButtonsTouchOnlyThisDevicesService) {
    const ForeignCase& c = GetParam();
    const auto foreign = StartForeign(c.foreign);
    ASSERT_NE(foreign, 0u);
    std::vector<std::uint32_t> ownStopped;  // this device's service, which the button ends
    if (c.ownRunning) ownStopped.push_back(fake::StartProcess(u"Vorlane.exe"));
    int light = 0;
    Run([&](fake::DialogDriver& d) {
        Tick(d);
        light = d.Paints().back().icons.at(0).id;
        if (c.button == IDC_APPLY) {
            TypeAndApply(d, u"60");
        } else {
            d.Click(c.button);
        }
    });
    EXPECT_EQ(light, c.ownRunning ? kRunningIconId : kStoppedIconId);
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_TRUE(fake::IsRunning(foreign));
    EXPECT_EQ(fake::Terminated(), ownStopped);
    EXPECT_EQ(store::IsServiceRunning(), c.ownRunningAfter);
}

const Texts kNotFound{std::u16string(kNotFoundText)};

INSTANTIATE_TEST_SUITE_P(
    Services, ConfigForeignServiceTest,
    ::testing::Values(
        ForeignCase{"OtherDeviceStartStartsOwn", Foreign::OtherDevice, IDC_START, false, {}, true},
        ForeignCase{"OtherDeviceStartStopsOwn", Foreign::OtherDevice, IDC_START, true, {}, false},
        ForeignCase{"OtherDeviceStopFindsNone", Foreign::OtherDevice, IDC_STOP, false, kNotFound, false},
        ForeignCase{"OtherDeviceStopStopsOwn", Foreign::OtherDevice, IDC_STOP, true, {}, false},
        ForeignCase{"OtherDeviceApplyRestartsOwn", Foreign::OtherDevice, IDC_APPLY, true, {kRestarted}, true},
        ForeignCase{"OtherUserStartStartsOwn", Foreign::OtherUser, IDC_START, false, {}, true},
        ForeignCase{"OtherUserStopFindsNone", Foreign::OtherUser, IDC_STOP, false, kNotFound, false},
        ForeignCase{"OtherUserApplyStartsOwn", Foreign::OtherUser, IDC_APPLY, false, {kRestarted}, true},
        ForeignCase{"OtherFileStartStartsOwn", Foreign::OtherFile, IDC_START, false, {}, true},
        ForeignCase{"OtherFileStopStopsOwn", Foreign::OtherFile, IDC_STOP, true, {}, false}),
    [](const auto& row) { return std::string(row.param.name); });

// --- The tick and the Monitoring page --------------------------------------------------------------

struct FiguresCase {
    const char* name;
    std::u16string before;
    std::u16string after;
    Texts shown;  // 1025, 1027, 1030
};

class ConfigFiguresTest : public ConfigDialogTest, public ::testing::WithParamInterface<FiguresCase> {};

TEST_P(ConfigFiguresTest, MonitoringTickShowsBothFiguresAndTheirDifference) {
    fake::SetText(store::kMemoryKey, store::kMemoryBeforeValue, GetParam().before);
    fake::SetText(store::kMemoryKey, store::kMemoryAfterValue, GetParam().after);
    Run([this](fake::DialogDriver& d) {
        d.SelectTab(3);
        EXPECT_EQ(d.Text(IDC_BEFORE), u"0");  // the switch itself reads nothing
        Tick(d);
        EXPECT_EQ((Texts{d.Text(IDC_BEFORE), d.Text(IDC_AFTER), d.Text(IDC_FREED)}), GetParam().shown);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Figures, ConfigFiguresTest,
    ::testing::Values(FiguresCase{"Freed", u"3000", u"3500", {u"3000", u"3500", u"500"}},
                      FiguresCase{"Fell", u"3500", u"3000", {u"3500", u"3000", u"-500"}},
                      FiguresCase{"ToolNotEnded", u"3000", u"", {u"3000", u"0", u"-3000"}},
                      FiguresCase{"BeyondTheRange", u"-2147483648", u"2147483647",
                                  {u"-2147483648", u"2147483647", u"2147483647"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The widest character of "%d" in the dialog's font, Tahoma 8 pt at 96 dpi: a digit.
constexpr int kWidestFigureCharacter = 6;

struct Figure {
    int id;
    int unit;
};
constexpr std::array<Figure, 3> kFigures = {{{IDC_BEFORE, IDC_BEFORE_UNIT}, {IDC_AFTER, IDC_AFTER_UNIT},
                                             {IDC_FREED, IDC_FREED_UNIT}}};

bool Overlap(const platform::Rect& a, const platform::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

struct FigureWidthCase {
    const char* name;
    std::u16string before;
    std::u16string after;
    Texts shown;  // 1025, 1027, 1030
};

class ConfigFigureWidthTest : public ConfigDialogTest, public ::testing::WithParamInterface<FigureWidthCase> {};

// Each figure ends where its unit begins, on the unit's row, wide enough for its text, and
// covers no other control of the page.
TEST_P(ConfigFigureWidthTest, EveryCharacterFitsBesideItsUnit) {
    fake::SetText(store::kMemoryKey, store::kMemoryBeforeValue, GetParam().before);
    fake::SetText(store::kMemoryKey, store::kMemoryAfterValue, GetParam().after);
    Run([this](fake::DialogDriver& d) {
        d.SelectTab(3);
        Tick(d);
        for (std::size_t i = 0; i < kFigures.size(); ++i) {
            const Figure& figure = kFigures[i];
            SCOPED_TRACE(figure.id);
            const std::u16string text = d.Text(figure.id);
            EXPECT_EQ(text, GetParam().shown[i]);
            const platform::Rect place = d.PixelRect(figure.id);
            const platform::Rect unit = d.PixelRect(figure.unit);
            EXPECT_EQ(place.right, unit.left);
            EXPECT_TRUE(place.top < unit.bottom && unit.top < place.bottom);
            EXPECT_GE(place.Width(), static_cast<int>(text.size()) * kWidestFigureCharacter);
            for (const int other : d.VisibleControls()) {
                if (other == figure.id) continue;
                EXPECT_FALSE(Overlap(place, d.PixelRect(other))) << "covers " << other;
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ConfigFigureWidthTest,
    ::testing::Values(
        FigureWidthCase{"SixCharacters", u"123456", u"234567", {u"123456", u"234567", u"111111"}},
        FigureWidthCase{"EightCharactersAndAFall", u"23937717", u"23690937", {u"23937717", u"23690937", u"-246780"}},
        FigureWidthCase{"TenCharactersAndANegativeOfTen", u"1000000000", u"1", {u"1000000000", u"1", u"-999999999"}},
        // A figure beyond 32 bits reads as the largest one; the difference then needs eleven.
        FigureWidthCase{"ElevenCharacters", u"9999999999", u"", {u"2147483647", u"0", u"-2147483647"}},
        FigureWidthCase{"TheLeastFigure", u"2147483647", u"-2147483648", {u"2147483647", u"-2147483648", u"-2147483648"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConfigDialogTest, FiguresAreNotReadWhileTheSettingsPageIsCurrent) {
    fake::SetText(store::kMemoryKey, store::kMemoryBeforeValue, u"3000");
    Run([this](fake::DialogDriver& d) {
        fake::ClearEvents();
        for (int i = 0; i < 5; ++i) Tick(d);
        EXPECT_FALSE(HasEventStarting("RegQueryValue SOFTWARE\\Apps\\Vorlane\\Memory_Watch"));
        EXPECT_TRUE(HasEventStarting("Snapshot"));  // the service test runs on every tick
        d.SelectTab(3);
        d.SelectTab(0);
        EXPECT_EQ(d.Text(IDC_BEFORE), u"0");
    });
}

TEST_F(ConfigDialogTest, FiguresKeepTheirValuesOnOtherPages) {
    fake::SetText(store::kMemoryKey, store::kMemoryBeforeValue, u"3000");
    Run([this](fake::DialogDriver& d) {
        d.SelectTab(3);
        Tick(d);
        d.SelectTab(0);
        fake::SetText(store::kMemoryKey, store::kMemoryBeforeValue, u"4000");
        Tick(d);
        EXPECT_EQ(d.Text(IDC_BEFORE), u"3000");
    });
}

TEST_F(ConfigDialogTest, MonitoringTickReplacesTextTypedAndNotApplied) {
    Run([this](fake::DialogDriver& d) {
        d.Type(IDC_PERIOD, u"77");
        Tick(d);
        EXPECT_EQ(d.Text(IDC_PERIOD), u"77");  // not on the Settings page
        d.SelectTab(3);
        Tick(d);
        d.SelectTab(0);
        EXPECT_EQ(d.Text(IDC_PERIOD), u"120");
    });
}

TEST_F(ConfigDialogTest, TickThreadPostsToTheDialogEveryIntervalAndNothingWithoutIt) {
    Run([this](fake::DialogDriver& d) {
        fake::RunThread(tickThread_, 3);
        const auto posted = fake::Posted();
        ASSERT_EQ(posted.size(), 3u);
        for (const auto& message : posted) {
            EXPECT_EQ(message.window, d.Window());
            EXPECT_EQ(message.message, tickMessage);
            EXPECT_EQ(message.wParam, 0u);
            EXPECT_EQ(message.lParam, 0);
        }
    });
    EXPECT_EQ(fake::Sleeps(), (std::vector<std::uint32_t>{1050, 1050, 1050}));
    // The dialog has closed: the thread finds no window and posts nothing.
    fake::RunThread(tickThread_, 2);
    EXPECT_EQ(fake::Posted().size(), 3u);
}

TEST_F(ConfigDialogTest, MissingFiguresSubkeyOpensNoBoxOverAnOpenOne) {
    MakeDevice({.figuresKey = false});
    fake::DialogDriver* driver = nullptr;
    int ticksUnderBoxes = 0;
    fake::OnBox([&](const fake::Box&) {
        // Ticks go on arriving while the box is open (a few, so that a missing guard shows as
        // boxes too many rather than as boxes without end).
        if (driver && ticksUnderBoxes++ < 3) Tick(*driver);
        return platform::IDOK;
    });
    Run([&](fake::DialogDriver& d) {
        d.SelectTab(3);
        driver = &d;
        Tick(d);
        driver = nullptr;
        EXPECT_EQ(BoxTexts(), Texts(2, std::u16string(store::kMissingKeyText)));  // one per read
        Tick(d);
        EXPECT_EQ(BoxTexts().size(), 4u);
        for (const int id : {IDC_BEFORE, IDC_AFTER, IDC_FREED}) EXPECT_EQ(d.Text(id), u"0");
    });
}

// --- Closing ---------------------------------------------------------------------------------------

TEST_F(ConfigDialogTest, OkWithARejectedPeriodKeepsTheDialogOpen) {
    int result = Run([](fake::DialogDriver& d) {
        d.Type(IDC_PERIOD, u"5");
        d.PressOk();
        EXPECT_FALSE(d.Ended());
        EXPECT_EQ(d.FocusedControl(), IDC_PERIOD);
        d.Type(IDC_PERIOD, u"60");
        d.PressOk();
        EXPECT_TRUE(d.Ended());
    });
    EXPECT_EQ(result, platform::IDOK);
    EXPECT_EQ(BoxTexts(), Texts{kRangePrompt});
    EXPECT_EQ(StoredTime(), u"120");  // OK saves into the dialog, not into the store
}

TEST_F(ConfigDialogTest, CancelClosesWithoutASaveAndLeavesTheServiceRunning) {
    const std::uint32_t pid = fake::StartProcess(u"Vorlane.exe");
    const int result = Run([](fake::DialogDriver& d) {
        d.Type(IDC_PERIOD, u"5");
        d.Cancel();
        EXPECT_TRUE(d.Ended());
    });
    EXPECT_EQ(result, platform::IDCANCEL);
    EXPECT_TRUE(fake::Boxes().empty());
    EXPECT_TRUE(fake::IsRunning(pid));
    EXPECT_TRUE(fake::Terminated().empty());
}

TEST_F(ConfigDialogTest, ApplicationRunsTheDialogOnceAndLeavesTheService) {
    fake::StartProcess(u"Vorlane.exe");
    int dialogs = 0;
    fake::OnDialog([&](fake::DialogDriver&) { ++dialogs; });
    EXPECT_EQ(ConfigAppMain(), 0);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(store::IsServiceRunning());
}

TEST_F(ConfigDialogTest, ProcessesRefreshShowsTheWaitCursorAndTheTableAfresh) {
    fake::StartProcess(u"a.exe");
    Run([](fake::DialogDriver& d) {
        fake::StartProcess(u"b.exe");
        d.SelectTab(2);
        d.Click(IDC_REFRESH);
        EXPECT_EQ(d.RowTexts(IDC_PROCESSES), (Texts{u"a.exe", u"b.exe"}));
        EXPECT_EQ(d.WaitCursorCount(), 1);
        fake::SetSnapshotFails(true);
        d.Click(IDC_REFRESH);
        EXPECT_TRUE(d.RowTexts(IDC_PROCESSES).empty());
    });
    EXPECT_TRUE(fake::Boxes().empty());
}

}  // namespace
