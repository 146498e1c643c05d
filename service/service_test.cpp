/*
 * Runs the cleaning service against a fake device whose registry, processes, windows, clock and
 * log live in shared state behind the fake namespace. A test arranges that state, runs ServiceMain
 * until the main thread has slept a given number of times, then compares the recorded events,
 * sleeps, created tools and boxes. Start-up creates the two worker threads but runs neither, so a
 * test of the closer or the watcher first runs the service for one sleep and then drives that
 * worker with RunThread. Hooks on sleeps, tool waits and title waits change the device in the
 * middle of a run. Time is the fake clock's, so expected times are exact.
 */
#include "service/service.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/device.h"
#include "platform/fake/events_in_order.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "service/cycle.h"
#include "service/workers.h"
#include "store/settings.h"

namespace {

using Ids = std::vector<std::uint32_t>;
using Names = std::vector<std::u16string>;

// Builds the strings through the range constructor because std::u16string converts from a view
// only explicitly; a braced list of the path constants would not make a Names to compare with
// CreatedPaths.
Names Tools(std::initializer_list<std::u16string_view> paths) {
    return Names(paths.begin(), paths.end());
}

// Thread numbers follow the order in which start-up creates the workers. If that order changes,
// these two constants must change with it, or the tests drive the wrong worker.
constexpr std::size_t kCloser = 0;
constexpr std::size_t kWatcher = 1;

// Writes the stored form of a list: the count under the index value and the entries under the
// names 1 to n. For {a.exe, b.exe} that is a count of 2, "1" = a.exe and "2" = b.exe. Nothing is
// deleted, so a shorter list written over a longer one leaves the old higher numbers behind,
// outside the new count.
void StoreList(std::u16string_view subkey, const Names& entries) {
    fake::SetText(subkey, store::kIndexValue, platform::Itow(static_cast<std::int32_t>(entries.size())));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        fake::SetText(subkey, platform::Itow(static_cast<std::int32_t>(i + 1)), entries[i]);
    }
}

// A device with a 30 s period, both lists empty and both tools, less the watch list's subkey
// or the squeeze tool when asked.
void FreshDevice(bool watchKey = true, bool squeezeTool = true) {
    // The reset comes first because tests call this again after SetUp has already filled the
    // device; without it a subkey or tool left out by the arguments would still be there from the
    // first call.
    fake::Reset();
    fake::SetText(store::kSettingsKey, store::kTimeValue, u"30");
    fake::SetText(store::kExceptionsKey, store::kIndexValue, u"0");
    if (watchKey) fake::SetText(store::kWatchKey, store::kIndexValue, u"0");
    fake::AddFile(service::kPageoutToolPath);
    if (squeezeTool) fake::AddFile(service::kSqueezeToolPath);
}

class ServiceTest : public ::testing::Test {
protected:
    // The fake's state is global to the process, so each test has to start from a rebuilt device
    // or it would see what the test before it left.
    void SetUp() override { FreshDevice(); }

    // Runs the service until its main thread has slept `sleeps` times; the exit code when
    // it ended by itself before that.
    static std::optional<int> RunService(std::size_t sleeps) {
        // Assigned only if ServiceMain returns. RunFor answers true when it stopped the service at
        // the sleep limit, and that becomes nullopt, so a caller can tell "still cycling" from any
        // exit status, 0 included.
        std::optional<int> code;
        if (fake::RunFor([&] { code = service::ServiceMain(); }, sleeps)) return std::nullopt;
        return code;
    }


    // Keeps creation order and repeats, so comparing the result with Tools checks the choice of
    // tool in each cycle and the number of tools started as well.
    static Names CreatedPaths() {
        Names paths;
        for (const auto& created : fake::Created()) paths.push_back(created.path);
        return paths;
    }

    // How many events start with `prefix`.
    static std::size_t Count(const std::string& prefix) {
        // An event is one line of text, the operation first and its arguments after it, so a bare
        // operation name counts all its calls and a longer prefix narrows them to one argument.
        const auto events = fake::Events();
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
            return e.starts_with(prefix);
        }));
    }
};

TEST_F(ServiceTest, StartsUpInOrderAndCleansBeforeItFirstSleeps) {
    EXPECT_EQ(RunService(1), std::nullopt);

    // The order carries the meaning here. The exceptions are read before a worker exists and the
    // settings after both do. The first memory figure is written before the tool is created, and
    // the second after the wait for it and the closing of its handles. The priority 4 is the value
    // that later tests compare as THREAD_PRIORITY_BELOW_NORMAL.
    EXPECT_TRUE(fake::EventsInOrder({
        "RegOpenKey SOFTWARE\\Apps\\Vorlane\\Exept",
        "CreateThread 0",
        "SetThreadPriority 0 4",
        "CreateThread 1",
        "SetThreadPriority 1 4",
        "RegOpenKey SOFTWARE\\Apps\\Vorlane\\Settings",
        "RegSetValue SOFTWARE\\Apps\\Vorlane\\Memory_Watch\\MemoryTotal",
        "CreateProcess \\Windows\\Hibernate.exe",
        "Wait ",
        "CloseProcess ",
        "CloseThread ",
        "RegSetValue SOFTWARE\\Apps\\Vorlane\\Memory_Watch\\MemoryTotalWas",
        "Sleep 30000",
    }));
    EXPECT_EQ(Count("Snapshot"), 0u);  // the exceptions list is empty
    EXPECT_EQ(fake::Sleeps(), (std::vector<std::uint32_t>{30000}));
    // At the first sleep the tool's process and thread handles are already closed; a handle kept
    // per cycle would pile up in a service that runs without end.
    EXPECT_EQ(fake::OpenHandles(), 0u);
}

struct PeriodCase {
    const char* label;
    std::optional<std::u16string> time;  // none: the value is absent
    std::optional<int> exitCode;         // none: the service cycles
    // The expected sleep, which is the stored seconds times 1000. It is compared only when
    // exitCode is none, so the rejected cases leave it at 0.
    std::uint32_t periodMs;
};

class PeriodTest : public ServiceTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodTest, AcceptsTenTo5399Seconds) {
    const auto& param = GetParam();
    if (param.time) {
        fake::SetText(store::kSettingsKey, store::kTimeValue, *param.time);
    } else {
        // The fixture has already stored "30", so the absent case must delete the value. The
        // subkey itself stays, which is why no missing-key box is expected below; the dereference
        // relies on that subkey being there.
        platform::RegDeleteValue(*platform::RegOpenKey(store::kSettingsKey), store::kTimeValue);
    }

    EXPECT_EQ(RunService(1), param.exitCode);
    EXPECT_TRUE(fake::Boxes().empty());
    EXPECT_EQ(fake::ThreadCount(), 2u);  // the workers exist before the period is read
    // A rejected period has to stop the service before it touches anything: no tool started, no
    // sleep, and not even the subkey of the memory figures created.
    if (param.exitCode) {
        EXPECT_TRUE(fake::Created().empty());
        EXPECT_TRUE(fake::Sleeps().empty());
        EXPECT_FALSE(fake::KeyExists(store::kMemoryKey));
    } else {
        EXPECT_EQ(fake::Sleeps(), (std::vector<std::uint32_t>{param.periodMs}));
    }
}

// The cases stand on both sides of each limit: 9 and 10, 5399 and 5400. Digits are read up to the
// first other character, so "30abc" is 30 and "0x10" is 0 and not 16, which would have been
// accepted. 5632 is 22 * 256, so as an 8-bit exit status it would read as 0, success. 4294978 *
// 1000 less 2^32 is 10704, a period that would pass if the check came after the multiplication in
// 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Times, PeriodTest,
    ::testing::Values(PeriodCase{"Ten", u"10", std::nullopt, 10'000},
                      PeriodCase{"Eleven", u"11", std::nullopt, 11'000},
                      PeriodCase{"Longest", u"5399", std::nullopt, 5'399'000},
                      PeriodCase{"DigitsThenLetters", u"30abc", std::nullopt, 30'000},
                      // A rejected period ends with EX_CONFIG, whatever its value would be mod 256.
                      PeriodCase{"Nine", u"9", 78, 0},
                      PeriodCase{"TooLong", u"5400", 78, 0},
                      PeriodCase{"Zero", u"0", 78, 0},
                      PeriodCase{"Negative", u"-20", 78, 0},
                      PeriodCase{"MinusAMultipleOf256", u"-256", 78, 0},
                      PeriodCase{"AMultipleOf256", u"5632", 78, 0},
                      PeriodCase{"Empty", u"", 78, 0},
                      PeriodCase{"Absent", std::nullopt, 78, 0},
                      PeriodCase{"NotANumber", u"abc", 78, 0},
                      PeriodCase{"Hexadecimal", u"0x10", 78, 0},
                      // 4294978 s would wrap to a 10.7 s period in 32-bit milliseconds.
                      PeriodCase{"WouldWrap", u"4294978", 78, 0},
                      PeriodCase{"Huge", u"99999999999", 78, 0}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ServiceTest, MissingSettingsSubkeyShowsTheBoxAndEnds) {
    // Removes the settings that SetUp stored. The exceptions list is put back at once so that its
    // own missing-key box does not appear and the count of one box belongs to the settings.
    fake::Reset();
    fake::SetText(store::kExceptionsKey, store::kIndexValue, u"0");
    EXPECT_EQ(RunService(1), 78);  // the period reads as 0
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text, store::kMissingKeyText);
}

struct UnansweredCase {
    const char* label;
    fake::RegistryHold hold;
    bool denied;
    std::optional<int> status;  // none: the service runs on
    Names boxes;
    std::uint64_t waited;  // ms of the fake clock at the end of its first sleep, or at its end
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UnansweredCase. Without it a failure prints the raw bytes of the case in place of its label.
void PrintTo(const UnansweredCase& test, std::ostream* out) { *out << test.label; }

class UnansweredRegistryTest : public ServiceTest, public ::testing::WithParamInterface<UnansweredCase> {};

// A registry that does not answer ends the service after one wait with a status of its own,
// before any worker starts; another program's write lock leaves its reads alone.
TEST_P(UnansweredRegistryTest, EndsTheStartWithItsOwnStatusAndBox) {
    const UnansweredCase& c = GetParam();
    fake::HoldRegistry(c.hold);
    fake::SetRegistryDenied(c.denied);
    // Zero means that no sleep has been seen yet. The hook runs once the clock has moved past the
    // sleep, so the first recorded time is above zero and later sleeps leave it alone.
    std::uint64_t firstSleep = 0;
    fake::OnSleep([&](std::uint32_t) {
        if (firstSleep == 0) firstSleep = fake::Now();
    });
    EXPECT_EQ(RunService(1), c.status);
    Names boxes;
    for (const auto& box : fake::Boxes()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, c.boxes);
    // The exceptions list is read before the workers are created, so a registry that fails that
    // read leaves no thread behind, while a service that runs on has both.
    EXPECT_EQ(fake::ThreadCount(), c.status ? 0U : 2U);
    EXPECT_EQ(c.status ? fake::Now() : firstSleep, c.waited);
}

// A held registry costs one full kRegistryWait, 30000 ms, before the service gives up; a denied
// one is refused at once, at 0 ms. With the write lock the first sleep ends at 30000 + 30000 +
// 30000 = 90000 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnansweredRegistryTest,
    ::testing::Values(
        UnansweredCase{"ExclusivelyHeld", fake::RegistryHold::Exclusive, false, service::kRegistryBusyStatus,
                       {std::u16string(store::kBusyText)}, 30'000},
        UnansweredCase{"Denied", fake::RegistryHold::None, true, service::kRegistryDeniedStatus,
                       {std::u16string(store::kDeniedText) + std::u16string(fake::kRegistryLocation)}, 0},
        // The first cycle's two figures wait one bound each and are lost without a word; the
        // clock is read after the first sleep of the 30 s period.
        UnansweredCase{"WriteLockHeld", fake::RegistryHold::Write, false, std::nullopt, {}, 2 * 30'000 + 30'000}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ServiceTest, MissingExceptionsSubkeyShowsTheBoxOnceAndUsesThePageoutTool) {
    // The watch list's subkey goes missing here too, but its box comes from the watcher, which
    // this test does not run, so the single box is that of the exceptions. Two cycles with one box
    // show that the list is read at start-up and not per cycle.
    fake::Reset();
    fake::SetText(store::kSettingsKey, store::kTimeValue, u"30");
    fake::AddFile(service::kPageoutToolPath);
    fake::StartProcess(u"game.exe");

    EXPECT_EQ(RunService(2), std::nullopt);
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].caption, store::kMissingKeyCaption);
    EXPECT_TRUE(fake::EventsInOrder({"MessageBox", "CreateThread 0"}));  // start-up waits for it
    EXPECT_EQ(CreatedPaths(), Tools({service::kPageoutToolPath, service::kPageoutToolPath}));
}

struct ChoiceCase {
    const char* label;
    Names exceptions;
    Names running;
    std::u16string_view tool;
};

class ToolChoiceTest : public ServiceTest, public ::testing::WithParamInterface<ChoiceCase> {};

// One cycle is enough to see the choice: the device holds both tools, so a wrong pick shows up as
// the other path and not as a failed start.
TEST_P(ToolChoiceTest, SqueezesOnlyWhileAListedProgramRuns) {
    StoreList(store::kExceptionsKey, GetParam().exceptions);
    for (const auto& name : GetParam().running) fake::StartProcess(name);
    EXPECT_EQ(RunService(1), std::nullopt);
    EXPECT_EQ(CreatedPaths(), Tools({GetParam().tool}));
}

// Names are compared exactly, so Game.exe does not count as game.exe. An empty entry matches no
// process, a duplicate changes nothing, and the service's own name is treated like any other.
INSTANTIATE_TEST_SUITE_P(
    Lists, ToolChoiceTest,
    ::testing::Values(
        ChoiceCase{"EmptyList", {}, {u"game.exe"}, service::kPageoutToolPath},
        ChoiceCase{"ListedRuns", {u"mail.exe", u"game.exe"}, {u"game.exe"}, service::kSqueezeToolPath},
        ChoiceCase{"ListedDoesNotRun", {u"game.exe"}, {u"mail.exe"}, service::kPageoutToolPath},
        ChoiceCase{"CaseVariantRuns", {u"game.exe"}, {u"Game.exe"}, service::kPageoutToolPath},
        ChoiceCase{"Duplicate", {u"game.exe", u"game.exe"}, {u"game.exe"}, service::kSqueezeToolPath},
        ChoiceCase{"OwnName", {u"Vorlane.exe"}, {u"Vorlane.exe"}, service::kSqueezeToolPath},
        ChoiceCase{"EmptyEntry", {u""}, {u"game.exe"}, service::kPageoutToolPath}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ServiceTest, ConsultsTheProcessTableAnewButKeepsTheListAsLoaded) {
    StoreList(store::kExceptionsKey, {u"game.exe"});
    // Acts between the first and the second cycle. The second picks the squeeze tool only if the
    // service both looks at the processes again and still holds game.exe from start-up; reading
    // the list again would give other.exe, which does not run, and so the pageout tool.
    fake::OnSleep([](std::uint32_t) {
        fake::StartProcess(u"game.exe");
        StoreList(store::kExceptionsKey, {u"other.exe"});
    });
    EXPECT_EQ(RunService(2), std::nullopt);
    EXPECT_EQ(CreatedPaths(), Tools({service::kPageoutToolPath, service::kSqueezeToolPath}));
}

TEST_F(ServiceTest, ListLoadedDownwardsWithAMissingEntry) {
    // The count promises three entries but only 1 and 2 are stored. Reading starts at 3, and the
    // missing value there must neither end the loading nor keep the service from cleaning.
    fake::SetText(store::kExceptionsKey, store::kIndexValue, u"3");
    fake::SetText(store::kExceptionsKey, u"1", u"a.exe");
    fake::SetText(store::kExceptionsKey, u"2", u"b.exe");
    fake::ClearEvents();
    EXPECT_EQ(RunService(1), std::nullopt);
    EXPECT_TRUE(fake::EventsInOrder({"RegQueryValue SOFTWARE\\Apps\\Vorlane\\Exept\\3",
                                     "RegQueryValue SOFTWARE\\Apps\\Vorlane\\Exept\\2",
                                     "RegQueryValue SOFTWARE\\Apps\\Vorlane\\Exept\\1"}));
    EXPECT_EQ(CreatedPaths(), Tools({service::kPageoutToolPath}));
}

TEST_F(ServiceTest, FailedToolStartShowsTheBoxAndEnds) {
    // SetUp stored both tools, so the device is built again without the squeeze tool. The listed
    // program runs, which makes the service choose exactly the tool that is absent.
    fake::Reset();
    fake::SetText(store::kSettingsKey, store::kTimeValue, u"30");
    fake::SetText(store::kExceptionsKey, store::kIndexValue, u"1");
    fake::SetText(store::kExceptionsKey, u"1", u"game.exe");
    fake::SetText(store::kWatchKey, store::kIndexValue, u"0");
    fake::AddFile(service::kPageoutToolPath);  // but no squeeze tool
    fake::StartProcess(u"game.exe");

    EXPECT_EQ(RunService(1), 1);
    const auto boxes = fake::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const auto& box = boxes[0];
    EXPECT_EQ(box.text, service::kToolMissingText);
    EXPECT_EQ(box.caption, service::kToolMissingCaption);
    EXPECT_EQ(box.type, platform::MB_OK);
    EXPECT_FALSE(box.owner);
    // The first figure is written before the start is tried and the second only after a tool has
    // ended, so a failed start leaves the first without its partner.
    EXPECT_TRUE(fake::Text(store::kMemoryKey, store::kMemoryBeforeValue));
    EXPECT_FALSE(fake::Text(store::kMemoryKey, store::kMemoryAfterValue));
    EXPECT_TRUE(fake::Sleeps().empty());
}

TEST_F(ServiceTest, PeriodRunsFromTheEndOfOneToolToTheStartOfTheNext) {
    std::vector<std::uint64_t> starts;
    fake::OnWait([&](const fake::CreatedProcess&) {
        starts.push_back(fake::Now());
        // This sleep counts towards the limit given to RunService as well. The three are 5000 ms
        // of the first tool, the 30000 ms period and 5000 ms of the second tool, so the second
        // start falls at 35000 ms and no third cycle begins.
        platform::Sleep(5000);  // the tool takes five seconds
    });
    EXPECT_EQ(RunService(3), std::nullopt);
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 35'000}));
}

struct FigureCase {
    const char* label;
    platform::MemoryStatus status;
    std::int32_t figure;
};

// MemoryFigure works from the status it is handed, so these cases need no device and skip the
// service fixture.
class MemoryFigureTest : public ::testing::TestWithParam<FigureCase> {};

TEST_P(MemoryFigureTest, IsTheTotalLessTheLoad) {
    EXPECT_EQ(service::MemoryFigure(GetParam().status), GetParam().figure);
}

// A status begins with the load in percent and the total in bytes; the figure is in KB and rounds
// down. 65536 * 60 / 100 is 39321.6 and gives 39321. A load above 100 gives 0 and not a negative
// figure. 64 GiB is 67108864 KB, and times 75 that is 5033164800, more than 32 bits hold. 4 TiB is
// 4294967296 KB and is held at the largest 32-bit signed value.
INSTANTIATE_TEST_SUITE_P(
    Statuses, MemoryFigureTest,
    ::testing::Values(
        FigureCase{"Device", {40, 64ull << 20, 1}, 39321},          // 65536 KB * 60 / 100
        FigureCase{"RemainderDropped", {0, (1ull << 20) + 1023, 0}, 1024},
        FigureCase{"FullLoad", {100, 64ull << 20, 0}, 0},
        FigureCase{"LoadAboveHundred", {120, 64ull << 20, 0}, 0},
        // 64 GiB: the device's 32-bit product would overflow here.
        FigureCase{"LargeMachine", {25, 64ull << 30, 0}, 50331648},
        FigureCase{"BeyondTheFigureRange", {0, 4ull << 40, 0}, 2147483647}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ServiceTest, RecordsBothFiguresAsDecimalText) {
    fake::SetMemoryStatus({50, 64ull << 20, 1});
    // Changes the load while the service waits for the tool, so the two figures differ: 65536 KB
    // at 50 percent gives 32768 before, and at 25 percent gives 49152 after.
    fake::OnWait([](const fake::CreatedProcess&) { fake::SetMemoryStatus({25, 64ull << 20, 1}); });
    EXPECT_EQ(RunService(1), std::nullopt);
    EXPECT_EQ(fake::Text(store::kMemoryKey, store::kMemoryBeforeValue), u"32768");
    EXPECT_EQ(fake::Text(store::kMemoryKey, store::kMemoryAfterValue), u"49152");
}

TEST_F(ServiceTest, WorkerThreadThatCannotBeCreatedIsSimplyAbsent) {
    // Applies to both workers. The main thread has to carry on without them, so the cycle still
    // starts its one tool and no box or exit status follows.
    fake::SetCreateThreadFails(true);
    EXPECT_EQ(RunService(1), std::nullopt);
    EXPECT_EQ(fake::ThreadCount(), 0u);
    EXPECT_EQ(fake::Created().size(), 1u);
}

TEST_F(ServiceTest, CloserDestroysOnlyTheReportWindowWhoeverOwnsIt) {
    EXPECT_EQ(RunService(1), std::nullopt);
    const auto owner = fake::StartProcess(u"other.exe");
    // The window belongs to another program, and it is destroyed all the same: the title alone
    // decides. The three below differ by a missing last character, by case and by a trailing
    // space, so they check that the whole title must match exactly.
    const auto report = fake::AddWindow(service::kReportTitle, owner);
    const auto prefix = fake::AddWindow(u"Kestrine Hibernate 1.3", owner);
    const auto variant = fake::AddWindow(u"kestrine hibernate 1.30", owner);
    const auto longer = fake::AddWindow(u"Kestrine Hibernate 1.30 ", owner);

    EXPECT_TRUE(fake::RunThread(kCloser, 3));
    EXPECT_EQ(fake::Destroyed(), (std::vector<platform::WindowId>{report}));
    for (auto window : {prefix, variant, longer}) EXPECT_TRUE(fake::WindowExists(window));
    EXPECT_EQ(fake::ThreadPriority(kCloser), platform::THREAD_PRIORITY_BELOW_NORMAL);
}

// The closer's sleeps since the service's start-up: only the main thread slept before.
std::vector<std::uint32_t> CloserSleeps() {
    // The record covers all threads, and its first entry is the main thread's 30 s sleep. A caller
    // must therefore have run the service for exactly one sleep before running the closer.
    // ClearEvents does not empty this record, so calling it in between does no harm to the count.
    auto sleeps = fake::Sleeps();
    sleeps.erase(sleeps.begin());
    return sleeps;
}

TEST_F(ServiceTest, CloserTakesNoWakeWhileNoWindowOfTheTitleComes) {
    EXPECT_EQ(RunService(1), std::nullopt);
    fake::AddWindow(u"Kestrine Hibernate 1.3", 1);
    fake::ClearEvents();
    const auto before = fake::Now();
    // RunThread also answers true when the thread is left waiting with nothing to wake it. The
    // closer takes none of its five permitted sleeps, the clock stands still, and the single wait
    // is not followed by a look.
    EXPECT_TRUE(fake::RunThread(kCloser, 5));
    EXPECT_EQ(fake::Now(), before);
    EXPECT_TRUE(CloserSleeps().empty());
    EXPECT_EQ(Count("WaitForWindowTitle Kestrine Hibernate 1.30"), 1u);
    EXPECT_EQ(Count("FindWindow"), 0u);
}

// What another program does with a window while the closer waits, and what the closer then
// does: which windows it destroys, and how long it sleeps on the way.
struct ComingCase {
    // The label names the test. The action pushes each window it makes onto `made` in order, since
    // `destroyed` refers to windows by that position; their ids are not known until the test runs.
    const char* label;
    std::function<void(std::uint32_t owner, std::vector<platform::WindowId>& made)> act;
    std::vector<std::size_t> destroyed;  // indexes into `made`
    std::vector<std::uint32_t> sleeps;
};

class CloserWaitTest : public ServiceTest, public ::testing::WithParamInterface<ComingCase> {};

TEST_P(CloserWaitTest, LooksAtOnceWhenAWindowOfTheTitleMayHaveCome) {
    EXPECT_EQ(RunService(1), std::nullopt);
    const auto owner = fake::StartProcess(u"other.exe");
    std::vector<platform::WindowId> made;
    bool acted = false;
    fake::OnTitleWait([&](std::u16string_view title) {
        EXPECT_EQ(title, service::kReportTitle);
        // The closer waits for the title again after each look, and this hook runs at each wait.
        // The exchange lets the action happen at the first one only; otherwise new windows would
        // keep coming and the expected sleeps would not hold.
        if (!std::exchange(acted, true)) GetParam().act(owner, made);
    });
    fake::ClearEvents();
    EXPECT_TRUE(fake::RunThread(kCloser, 10));
    std::vector<platform::WindowId> destroyed;
    for (const auto index : GetParam().destroyed) destroyed.push_back(made.at(index));
    EXPECT_EQ(fake::Destroyed(), destroyed);
    EXPECT_EQ(CloserSleeps(), GetParam().sleeps);
    for (const auto window : made) {
        // Windows that the case does not list as destroyed must still exist, which is what the
        // decoy is there to show.
        if (std::find(destroyed.begin(), destroyed.end(), window) == destroyed.end()) {
            EXPECT_TRUE(fake::WindowExists(window));
        }
    }
}

// A look that finds a window is followed by one re-look sleep, and one that finds none by no sleep
// at all. Each look deals with one window, so two of the title take two re-looks. The second of
// them belongs to the service's own process and is not spared.
INSTANTIATE_TEST_SUITE_P(
    Windows, CloserWaitTest,
    ::testing::Values(
        ComingCase{"Made",
                   [](std::uint32_t owner, auto& made) { made.push_back(fake::AddWindow(service::kReportTitle, owner)); },
                   {0},
                   {service::kCloserRelookMs}},
        ComingCase{"RenamedToTheTitle",
                   [](std::uint32_t owner, auto& made) {
                       made.push_back(fake::AddWindow(u"Report", owner));
                       fake::SetTitle(made.back(), service::kReportTitle);
                   },
                   {0},
                   {service::kCloserRelookMs}},
        ComingCase{"Decoy",
                   [](std::uint32_t owner, auto& made) { made.push_back(fake::AddWindow(u"kestrine hibernate 1.30", owner)); },
                   {},
                   {}},
        // Asked at the first look, destroyed at the next, one re-look later.
        ComingCase{"IgnoresTheCloseRequest",
                   [](std::uint32_t owner, auto& made) {
                       made.push_back(fake::AddWindow(service::kReportTitle, owner));
                       fake::SetIgnoresClose(made.back());
                   },
                   {0},
                   {service::kCloserRelookMs, service::kCloserRelookMs}},
        ComingCase{"TwoOfTheTitle",
                   [](std::uint32_t owner, auto& made) {
                       made.push_back(fake::AddWindow(service::kReportTitle, owner));
                       made.push_back(fake::AddWindow(service::kReportTitle, fake::kOwnProcessId));
                   },
                   {0, 1},
                   {service::kCloserRelookMs, service::kCloserRelookMs}}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ServiceTest, CloserDestroysAWindowThatIgnoresTheCloseRequestAtTheNextLook) {
    EXPECT_EQ(RunService(1), std::nullopt);
    const auto deaf = fake::AddWindow(service::kReportTitle, fake::StartProcess(u"other.exe"));
    // The first request leaves the window standing and the second one removes it, so the events
    // name the window twice while the list of destroyed windows holds it once.
    fake::SetIgnoresClose(deaf);
    fake::ClearEvents();
    const auto before = fake::Now();
    EXPECT_TRUE(fake::RunThread(kCloser, 10));
    const std::string id = std::to_string(deaf.value);
    const std::string relook = "Sleep " + std::to_string(service::kCloserRelookMs);
    EXPECT_TRUE(fake::EventsInOrder({"WaitForWindowTitle", "FindWindow", "DestroyWindow " + id, relook,
                                     "WaitForWindowTitle", "FindWindow", "DestroyWindow " + id, relook,
                                     "WaitForWindowTitle"}));
    EXPECT_EQ(fake::Destroyed(), (std::vector<platform::WindowId>{deaf}));
    // The clock moves by the two re-looks alone: waiting for the title and looking for the window
    // add no time of their own.
    EXPECT_EQ(fake::Now() - before, 2 * service::kCloserRelookMs);
}

TEST_F(ServiceTest, CloserLooksEvery450MillisecondsWhileWindowEventsAreLost) {
    EXPECT_EQ(RunService(1), std::nullopt);
    fake::SetTitleEventsLost(true);
    std::optional<platform::WindowId> late;
    fake::OnSleep([&](std::uint32_t) {
        // Start-up leaves the clock at 30000 ms. The closer's sleeps bring it to 30450, 30900 and
        // 31350, so the window appears at the end of the third and the next look finds it.
        if (fake::Now() >= 31'000 && !late) late = fake::AddWindow(service::kReportTitle, 1);
    });
    const auto before = fake::Now();
    EXPECT_TRUE(fake::RunThread(kCloser, 5));
    ASSERT_TRUE(late);
    EXPECT_FALSE(fake::WindowExists(*late));
    // Three looks, then the one that found the window and its re-look.
    EXPECT_EQ(CloserSleeps(), (std::vector<std::uint32_t>{450, 450, 450, service::kCloserRelookMs, 450}));
    EXPECT_EQ(fake::Now() - before, 4 * 450u + service::kCloserRelookMs);
}

TEST_F(ServiceTest, CloserWaitsAgainOnceWindowEventsCanBeHeardAgain) {
    EXPECT_EQ(RunService(1), std::nullopt);
    fake::SetTitleEventsLost(true);
    std::size_t sleeps = 0;
    fake::OnSleep([&](std::uint32_t) {
        // After the third sleep the wait works again. Ten sleeps are permitted but three are
        // taken, so the closer goes back to waiting and does not stay with the 450 ms looks.
        if (++sleeps == 3) fake::SetTitleEventsLost(false);
    });
    EXPECT_TRUE(fake::RunThread(kCloser, 10));
    EXPECT_EQ(CloserSleeps(), (std::vector<std::uint32_t>{450, 450, 450}));
}

class WatcherTest : public ServiceTest {
protected:
    // Stores the list and runs the service for one sleep, which creates the watcher without
    // running it. The test then calls RunThread for it. Processes have to be started by the test
    // itself, and anything that should disturb the watcher but not start-up has to be set after
    // this call.
    void StartWatcher(const Names& watchList) {
        StoreList(store::kWatchKey, watchList);
        EXPECT_EQ(RunService(1), std::nullopt);
    }
};

TEST_F(WatcherTest, FirstPassComesAfterTenSeconds) {
    const auto game = fake::StartProcess(u"game.exe");
    StartWatcher({u"game.exe"});
    std::vector<bool> runningAtSleep;
    // The watcher sleeps before each pass and the hook runs at the end of the sleep, so a run of n
    // sleeps contains n - 1 passes. Here the program is alive after the first 10 s and gone after
    // the second.
    fake::OnSleep([&](std::uint32_t) { runningAtSleep.push_back(fake::IsRunning(game)); });

    const auto start = fake::Now();
    EXPECT_TRUE(fake::RunThread(kWatcher, 2));
    EXPECT_EQ(runningAtSleep, (std::vector<bool>{true, false}));
    EXPECT_EQ(fake::Now() - start, 20'000u);
    EXPECT_EQ(fake::ThreadPriority(kWatcher), platform::THREAD_PRIORITY_BELOW_NORMAL);
}

TEST_F(WatcherTest, PassGoesFromTheLastStoredEntryToTheFirst) {
    const auto a = fake::StartProcess(u"a.exe");
    const auto b = fake::StartProcess(u"b.exe");
    StartWatcher({u"a.exe", u"b.exe"});
    EXPECT_TRUE(fake::RunThread(kWatcher, 2));
    // b.exe is entry 2 and a.exe is entry 1, so b ends first although a was started first.
    EXPECT_EQ(fake::Terminated(), (Ids{b, a}));
}

TEST_F(WatcherTest, EndsOneProcessOfANamePerPass) {
    const auto first = fake::StartProcess(u"game.exe");
    const auto second = fake::StartProcess(u"game.exe");
    StartWatcher({u"game.exe"});
    std::vector<Ids> terminatedAtSleep;
    // Takes the state at the end of each sleep: nothing ended yet, then the first process, then
    // the second. One list entry ends one process in a pass, and the next pass takes the next one
    // of the name.
    fake::OnSleep([&](std::uint32_t) { terminatedAtSleep.push_back(fake::Terminated()); });

    EXPECT_TRUE(fake::RunThread(kWatcher, 3));
    EXPECT_EQ(terminatedAtSleep, (std::vector<Ids>{{}, {first}, {first, second}}));
}

TEST_F(WatcherTest, SparesTheForegroundProgramUntilTheUserSwitches) {
    const auto game = fake::StartProcess(u"game.exe");
    const auto other = fake::StartProcess(u"other.exe");
    fake::SetForeground(fake::AddWindow(u"Game", game));
    const auto otherWindow = fake::AddWindow(u"Other", other);
    StartWatcher({u"game.exe"});
    std::size_t sleeps = 0;
    fake::OnSleep([&](std::uint32_t) {
        // The end of the fourth sleep comes after three passes and before the fourth. The switch
        // made here lets that fourth pass end the program, and the fifth sleep closes the run.
        if (++sleeps == 4) {
            EXPECT_TRUE(fake::IsRunning(game));  // spared by three passes
            fake::SetForeground(otherWindow);
        }
    });

    EXPECT_TRUE(fake::RunThread(kWatcher, 5));
    EXPECT_FALSE(fake::IsRunning(game));
    EXPECT_TRUE(fake::IsRunning(other));
}

// One snapshot for the whole pass; each entry asks for the foreground when it has found its
// process, and a process ended for an earlier entry is not found again.
TEST_F(WatcherTest, PassTakesOneSnapshotForAllItsEntries) {
    const auto first = fake::StartProcess(u"game.exe");
    const auto second = fake::StartProcess(u"game.exe");
    const auto mail = fake::StartProcess(u"mail.exe");
    // Handled as game, absent, game, mail. The first game.exe entry ends the first process and the
    // second entry finds the other one, so a name listed twice loses two processes in one pass,
    // all from the same snapshot.
    StartWatcher({u"mail.exe", u"game.exe", u"absent.exe", u"game.exe"});  // handled last to first
    fake::ClearEvents();
    EXPECT_TRUE(fake::RunThread(kWatcher, 2));
    const auto id = [](std::uint32_t pid) { return std::to_string(pid); };
    EXPECT_TRUE(fake::EventsInOrder({"Sleep 10000", "Snapshot",
                                     "GetForegroundWindow", "OpenProcess " + id(first), "TerminateProcess " + id(first),
                                     "GetForegroundWindow", "OpenProcess " + id(second), "TerminateProcess " + id(second),
                                     "GetForegroundWindow", "OpenProcess " + id(mail), "TerminateProcess " + id(mail),
                                     "Sleep 10000"}));
    EXPECT_EQ(Count("Snapshot"), 1u);
    EXPECT_EQ(Count("GetForegroundWindow"), 3u);  // the absent name finds nothing to ask about
    EXPECT_EQ(fake::Terminated(), (Ids{first, second, mail}));
}

// Only a program that was terminated is told: not one in the foreground, nor one that could
// not be opened.
TEST_F(WatcherTest, LogsEachProgramItTerminates) {
    const auto game = fake::StartProcess(u"game.exe");
    const auto front = fake::StartProcess(u"front.exe");
    const auto locked = fake::StartProcess(u"locked.exe");
    fake::SetForeground(fake::AddWindow(u"Front", front));
    fake::SetOpenFails(locked, true);
    StartWatcher({u"locked.exe", u"front.exe", u"game.exe"});
    // Also drops the start line that the service logged, so the log below holds just what the
    // watcher wrote.
    fake::ClearEvents();
    EXPECT_TRUE(fake::RunThread(kWatcher, 2));
    EXPECT_EQ(fake::Terminated(), (Ids{game}));
    EXPECT_EQ(fake::LogLines(), (Names{u"Vorlane: terminated game.exe (pid " + platform::Itow(static_cast<std::int32_t>(game)) +
                                       u"), which did not own the foreground window"}));
}

TEST_F(WatcherTest, PassesOverAnotherUsersProcessOfTheName) {
    const auto foreign = fake::StartProcess(u"game.exe");
    const auto own = fake::StartProcess(u"game.exe");
    // The foreign process was started first, so it would be the first match for the name. In two
    // passes it must neither be ended nor keep the watcher from reaching the user's own process
    // behind it.
    fake::SetOfAnotherUser(foreign, true);
    StartWatcher({u"game.exe"});
    EXPECT_TRUE(fake::RunThread(kWatcher, 3));
    EXPECT_EQ(fake::Terminated(), (Ids{own}));
    EXPECT_TRUE(fake::IsRunning(foreign));
}

TEST_F(WatcherTest, WatchingItsOwnNameEndsTheService) {
    const auto self = fake::StartProcess(u"Vorlane.exe");
    // The watcher makes no exception for the service's name: a user who lists it has that process
    // ended like any other.
    StartWatcher({u"Vorlane.exe"});
    EXPECT_TRUE(fake::RunThread(kWatcher, 2));
    EXPECT_EQ(fake::Terminated(), (Ids{self}));
}

TEST_F(WatcherTest, EmptyListOnlySleeps) {
    fake::StartProcess(u"game.exe");
    StartWatcher({});
    fake::ClearEvents();
    EXPECT_TRUE(fake::RunThread(kWatcher, 3));
    EXPECT_EQ(Count("Snapshot"), 0u);
    // One sleep of the main thread plus three of the watcher. With no names to look for, the
    // watcher keeps its rhythm but does not take a snapshot.
    EXPECT_EQ(fake::Sleeps().size(), 1u + 3u);
}

// A watch list that a busy registry kept from the watcher at its start is read at the next
// pass, and watched from then on.
TEST_F(WatcherTest, BusyRegistryAtItsStartIsAskedAgainAtTheNextPass) {
    const auto game = fake::StartProcess(u"game.exe");
    StartWatcher({u"game.exe"});
    // Set after StartWatcher so that the service's own start is not refused; only the watcher's
    // first reading meets the held registry.
    fake::HoldRegistry(fake::RegistryHold::Exclusive);
    std::vector<bool> runningAtSleep;
    fake::OnSleep([&](std::uint32_t) {
        runningAtSleep.push_back(fake::IsRunning(game));
        // Lets the registry go at the end of the first sleep. The pass that follows reads the list
        // and ends the program at once, and the single box shows that the second reading
        // succeeded.
        fake::HoldRegistry(fake::RegistryHold::None);
    });
    EXPECT_TRUE(fake::RunThread(kWatcher, 2));
    EXPECT_EQ(runningAtSleep, (std::vector<bool>{true, false}));
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text, store::kBusyText);
}

TEST_F(WatcherTest, MissingSubkeyShowsTheBoxFromTheWatcherAndWatchesNothing) {
    fake::Reset();
    fake::SetText(store::kSettingsKey, store::kTimeValue, u"30");
    fake::SetText(store::kExceptionsKey, store::kIndexValue, u"0");
    fake::AddFile(service::kPageoutToolPath);
    const auto game = fake::StartProcess(u"game.exe");

    // The main thread passes over the missing subkey without a word, so it can go on cleaning
    // while the watcher is the one to tell the user.
    EXPECT_EQ(RunService(1), std::nullopt);
    EXPECT_TRUE(fake::Boxes().empty());  // the main thread is not held by it
    EXPECT_TRUE(fake::RunThread(kWatcher, 3));
    ASSERT_EQ(fake::Boxes().size(), 1u);
    EXPECT_EQ(fake::Boxes()[0].text, store::kMissingKeyText);
    EXPECT_TRUE(fake::IsRunning(game));
}

// --- The log ---------------------------------------------------------------------------------

constexpr std::u16string_view kPageoutRun = u"Vorlane: ran \\Windows\\Hibernate.exe: free memory 32768 KB before, 49152 KB after";

struct LogCase {
    const char* label;
    // Runs after SetUp, so a case states only what differs from the fresh device, or calls
    // FreshDevice again to leave something out.
    std::function<void()> arrange;
    std::size_t sleeps;
    std::optional<int> exitCode;
    Names lines;
};

class ServiceLogTest : public ServiceTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(ServiceLogTest, SaysWhatItDidInOrder) {
    // Has to come before the memory status and the hooks are set, because a case may reset the
    // device and so undo what was set earlier.
    GetParam().arrange();
    fake::SetMemoryStatus({50, 64ull << 20, 1});
    fake::OnWait([](const fake::CreatedProcess&) { fake::SetMemoryStatus({25, 64ull << 20, 1}); });
    // Puts the load back to 50 percent at each sleep. Without it the second cycle would begin at
    // the 25 percent left by the first tool and log 49152 KB as its figure before.
    fake::OnSleep([](std::uint32_t) { fake::SetMemoryStatus({50, 64ull << 20, 1}); });
    EXPECT_EQ(RunService(GetParam().sleeps), GetParam().exitCode);
    EXPECT_EQ(fake::LogLines(), GetParam().lines);
}

// The start line comes after the period has been accepted, so a rejected period logs its own line
// alone. A tool that cannot be started is told after the start line. The counts cover singular and
// plural, with 0 taking the plural.
INSTANTIATE_TEST_SUITE_P(
    Runs, ServiceLogTest,
    ::testing::Values(
        LogCase{"StartAndTwoCycles",
                [] {
                    StoreList(store::kExceptionsKey, {u"a.exe", u"b.exe"});
                    StoreList(store::kWatchKey, {u"c.exe"});
                },
                2,
                std::nullopt,
                {u"Vorlane: started on the device in fake device: period 30 s, 2 exceptions, 1 watched program",
                 std::u16string(kPageoutRun), std::u16string(kPageoutRun)}},
        LogCase{"SqueezeTool",
                [] {
                    StoreList(store::kExceptionsKey, {u"game.exe"});
                    fake::StartProcess(u"game.exe");
                },
                1,
                std::nullopt,
                {u"Vorlane: started on the device in fake device: period 30 s, 1 exception, 0 watched programs",
                 u"Vorlane: ran \\Windows\\Drowsel.exe: free memory 32768 KB before, 49152 KB after"}},
        // The watcher shows the box of its missing subkey; the start line counts nothing for it.
        LogCase{"WatchListSubkeyMissing",
                [] { FreshDevice(false); },
                1,
                std::nullopt,
                {u"Vorlane: started on the device in fake device: period 30 s, 0 exceptions, 0 watched programs",
                 std::u16string(kPageoutRun)}},
        LogCase{"RejectedPeriod",
                [] { fake::SetText(store::kSettingsKey, store::kTimeValue, u"5400"); },
                1,
                78,
                {u"Vorlane: the period of 5400 s is outside 10..5399 s: ending"}},
        LogCase{"ToolMissing",
                [] {
                    FreshDevice(true, false);
                    StoreList(store::kExceptionsKey, {u"game.exe"});
                    fake::StartProcess(u"game.exe");
                },
                1,
                1,
                {u"Vorlane: started on the device in fake device: period 30 s, 1 exception, 0 watched programs",
                 u"Vorlane: could not start \\Windows\\Drowsel.exe: ending"}}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ServiceTest, WatchListSubkeyMissingShowsNoBoxFromTheMainThread) {
    FreshDevice(false);
    // The main thread counts the watched programs for its start line, and a missing subkey counts
    // as none there. A box at this point would hold up the cleaning until somebody answered it.
    EXPECT_EQ(RunService(1), std::nullopt);
    EXPECT_TRUE(fake::Boxes().empty());
}

TEST_F(ServiceTest, ABrokenLogStopsNothing) {
    // Each log write fails from here on, and the service must still start one tool in each of its
    // three cycles.
    fake::SetLogBroken(true);
    EXPECT_EQ(RunService(3), std::nullopt);
    EXPECT_EQ(fake::Created().size(), 3u);
    EXPECT_TRUE(fake::LogLines().empty());
}

TEST_F(ServiceTest, SoakOf10000CyclesHoldsNoMoreThanAtItsStart) {
    StoreList(store::kExceptionsKey, {u"game.exe", u"mail.exe"});
    fake::StartProcess(u"mail.exe");
    std::size_t cycles = 0;
    std::size_t heapAt1000 = 0;
    std::size_t heapAtEnd = 0;
    fake::OnSleep([&](std::uint32_t) {
        // Empties the fake's own event record in each cycle; otherwise its growth would drown the
        // service's in the heap figures.
        fake::ClearEvents();
        ++cycles;
        // Taken after 1000 cycles so that start-up and first-use allocations are already in the
        // figure. The field is glibc's count of heap bytes in use.
        if (cycles == 1000) heapAt1000 = mallinfo2().uordblks;
        if (cycles == 9999) heapAtEnd = mallinfo2().uordblks;
        EXPECT_EQ(fake::OpenHandles(), 0u);
    });
    EXPECT_EQ(RunService(10'000), std::nullopt);
    EXPECT_EQ(cycles, 10'000u);
    EXPECT_EQ(fake::ThreadCount(), 2u);
    EXPECT_EQ(fake::Processes().size(), 1u);  // every tool has ended
    // The device keeps a record of every process it created (about 100 bytes each); the
    // service itself must not add to that.
    EXPECT_LT(heapAtEnd - std::min(heapAtEnd, heapAt1000), 9000u * 160u);
}

}  // namespace
