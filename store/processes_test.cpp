/*
 * Checks how the store finds, starts and ends processes by whole executable name, against a fake
 * device. The tests fill the fake process table, call the store, then compare the terminated ids
 * with the ids they kept from the start calls. Table order is part of the setup, because the store
 * acts on the first process that fits. Most tests of CloseIfBackground take a new snapshot for
 * each call through a local helper, while the last ones share one pass between several calls to
 * check what it remembers.
 */
#include "store/processes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/device.h"
#include "platform/fake/events_in_order.h"

namespace {

using Names = std::vector<std::u16string>;
using Ids = std::vector<std::uint32_t>;

// CloseIfBackground on a snapshot of its own, as a pass of one entry takes it.
bool CloseIfBackground(std::u16string_view name) {
    // PassSnapshot takes a span of std::u16string, so the view is copied into a list of one; the
    // pass must be taken for the very name that is then looked for.
    const Names names{std::u16string(name)};
    store::PassSnapshot pass(names);
    // True means that a process was found in the background, not that it ended: a failed open
    // still gives a value, with `terminated` false.
    return store::CloseIfBackground(pass, name).has_value();
}

class ProcessesTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    // Runs after every test body, so a process or snapshot handle left open on any path, failed
    // opens included, fails the test that left it.
    void TearDown() override { EXPECT_EQ(fake::OpenHandles(), 0u); }

    static std::size_t Snapshots() {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& event : fake::Events()) n += event == "Snapshot";
        return n;
    }
};

TEST_F(ProcessesTest, ServiceIsSeenOnlyByItsExactName) {
    // One near miss differs in case and the other only begins with the name. The exact name
    // started afterwards shows that the first answer was not false for lack of a working lookup.
    fake::StartProcess(u"vorlane.exe");
    fake::StartProcess(u"Vorlane.exe.bak");
    EXPECT_FALSE(store::IsServiceRunning());
    fake::StartProcess(u"Vorlane.exe");
    EXPECT_TRUE(store::IsServiceRunning());
}

TEST_F(ProcessesTest, StopServiceEndsOneServiceAtATimeInTableOrder) {
    // A process of another name leads the table, so the walk has to go past it to reach the
    // services.
    fake::StartProcess(u"explorer.exe");
    const auto first = fake::StartProcess(u"Vorlane.exe");
    const auto second = fake::StartProcess(u"Vorlane.exe");

    EXPECT_TRUE(store::StopService());
    EXPECT_EQ(fake::Terminated(), (Ids{first}));
    EXPECT_TRUE(fake::IsRunning(second));

    EXPECT_TRUE(store::StopService());
    EXPECT_EQ(fake::Terminated(), (Ids{first, second}));

    // Both services are gone by now, and a walk that ends nothing returns false.
    EXPECT_FALSE(store::StopService());
}

TEST_F(ProcessesTest, StopServiceLeavesACaseVariantAlone) {
    const auto variant = fake::StartProcess(u"VORLANE.EXE");
    EXPECT_FALSE(store::StopService());
    EXPECT_TRUE(fake::IsRunning(variant));
    EXPECT_TRUE(fake::Terminated().empty());
}

TEST_F(ProcessesTest, StopServiceSkipsAServiceThatCannotBeOpened) {
    const auto locked = fake::StartProcess(u"Vorlane.exe");
    const auto foreign = fake::StartProcess(u"Vorlane.exe");
    const auto open = fake::StartProcess(u"Vorlane.exe");
    fake::SetOpenFails(locked, true);
    fake::SetOfAnotherUser(foreign, true);
    // The walk goes on after a failed open, so the third process is the one ended.
    EXPECT_TRUE(store::StopService());
    EXPECT_EQ(fake::Terminated(), (Ids{open}));
    // Only the locked and the foreign process remain. StopService is true only for a process it
    // opened, unlike CloseIfBackground, which also reports an attempt.
    EXPECT_FALSE(store::StopService());
}

TEST_F(ProcessesTest, FailedSnapshotReadsAsAnEmptyTable) {
    fake::StartProcess(u"Vorlane.exe");
    fake::StartProcess(u"a.exe");
    // Both names are running, so each false below comes from the failed snapshot and not from a
    // name without a match.
    fake::SetSnapshotFails(true);
    EXPECT_FALSE(store::IsServiceRunning());
    EXPECT_FALSE(store::StopService());
    EXPECT_FALSE(store::AnyListedRunning({u"a.exe"}));
    EXPECT_FALSE(CloseIfBackground(u"a.exe"));
    EXPECT_TRUE(fake::Terminated().empty());
}

TEST_F(ProcessesTest, LaunchServiceStartsTheServiceAndClosesBothHandles) {
    // The program file does not exist yet, so the launch has nothing to start.
    EXPECT_FALSE(store::LaunchService());

    fake::AddFile(store::kServicePath);
    // LaunchService drops the handles before it returns; the check in TearDown is what proves that
    // both were closed.
    EXPECT_TRUE(store::LaunchService());
    ASSERT_EQ(fake::Created().size(), 1u);
    EXPECT_EQ(fake::Created()[0].path, store::kServicePath);
    EXPECT_TRUE(store::IsServiceRunning());
}

// Processes named "Vorlane.exe" that are not this device's service, though the table of a
// machine that holds several devices shows them all.
enum class Kind { Own, OtherDevice, OtherUser, OtherFile, CaseVariant };

// Starts one process of the given kind and returns its id, or 0 when the other file's program
// could not be started.
std::uint32_t StartOfKind(Kind kind) {
    switch (kind) {
        // This kind differs only in the path it was started from, so it needs a file of its own
        // and a real CreateProcess; the name in the table is the same as the service's.
        case Kind::OtherFile: {
            fake::AddFile(u"\\Temp\\Vorlane.exe");
            auto created = platform::CreateProcess(u"\\Temp\\Vorlane.exe");
            return created ? created->dwProcessId : 0;
        }
        case Kind::CaseVariant: return fake::StartProcess(u"vorlane.exe");
        default: break;
    }
    // The other three kinds start out alike, and a mark set afterwards makes two of them foreign.
    const auto pid = fake::StartProcess(u"Vorlane.exe");
    if (kind == Kind::OtherDevice) fake::SetOfAnotherDevice(pid, true);
    if (kind == Kind::OtherUser) fake::SetOfAnotherUser(pid, true);
    return pid;
}

struct OwnServiceCase {
    const char* label;
    std::vector<Kind> table;  // in table order
    bool running;
    std::vector<std::size_t> stopped;  // rows of the table, in the order of the stops
};

// The parameter interface is added to the common fixture, so every row of the table gets its own
// reset and handle check.
class OwnServiceTest : public ProcessesTest, public ::testing::WithParamInterface<OwnServiceCase> {};

TEST_P(OwnServiceTest, OnlyThisDevicesServiceIsSeenAndStopped) {
    const OwnServiceCase& c = GetParam();
    Ids pids;
    for (const Kind kind : c.table) pids.push_back(StartOfKind(kind));
    EXPECT_EQ(store::IsServiceRunning(), c.running);
    Ids expected;
    // Each listed row costs one successful stop. For {0, 2} the two calls must end pids[0] and
    // then pids[2], passing over the other device's process in row 1.
    for (const std::size_t row : c.stopped) {
        EXPECT_TRUE(store::StopService());
        expected.push_back(pids[row]);
    }
    // One call more than there are own services: it must find nothing, which shows that the
    // remaining kinds are left alone.
    EXPECT_FALSE(store::StopService());
    EXPECT_EQ(fake::Terminated(), expected);
    EXPECT_FALSE(store::IsServiceRunning());
}

// In the first case the own service is row 4, so one walk must reject every other kind before it.
// The labels become part of the test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Tables, OwnServiceTest,
    ::testing::Values(
        OwnServiceCase{"OwnAfterEveryOther",
                       {Kind::OtherDevice, Kind::OtherUser, Kind::OtherFile, Kind::CaseVariant, Kind::Own},
                       true,
                       {4}},
        OwnServiceCase{"OnlyOtherDevices", {Kind::OtherDevice, Kind::OtherDevice}, false, {}},
        OwnServiceCase{"OnlyAnotherUsers", {Kind::OtherUser}, false, {}},
        OwnServiceCase{"OnlyFromAnotherFile", {Kind::OtherFile}, false, {}},
        OwnServiceCase{"TwoOwnAroundAnother", {Kind::Own, Kind::OtherDevice, Kind::Own}, true, {0, 2}}),
    [](const auto& param) { return std::string(param.param.label); });

// The service's test walks a snapshot of its one name; the lists still walk every process.
TEST_F(ProcessesTest, ListsMatchProgramsOfEveryDeviceAndServiceTestsOnlyItsName) {
    const auto game = fake::StartProcess(u"game.exe");
    // The mark that hides a service from StopService changes nothing here, since these two
    // functions never ask which device a process belongs to.
    fake::SetOfAnotherDevice(game, true);
    EXPECT_TRUE(store::AnyListedRunning({u"game.exe"}));
    EXPECT_TRUE(CloseIfBackground(u"game.exe"));
    EXPECT_EQ(fake::Terminated(), (Ids{game}));
}

struct ListedCase {
    const char* label;
    Names running;
    Names list;
    bool any;
};

class AnyListedRunningTest : public ProcessesTest, public ::testing::WithParamInterface<ListedCase> {};

TEST_P(AnyListedRunningTest, MatchesWholeNamesCaseIncluded) {
    for (const auto& name : GetParam().running) fake::StartProcess(name);
    EXPECT_EQ(store::AnyListedRunning(GetParam().list), GetParam().any);
    // A list of several entries still takes one snapshot, which is walked once for each entry.
    EXPECT_EQ(Snapshots(), GetParam().list.empty() ? 0u : 1u);  // none for an empty list
}

// Entries are compared as they stand: no folder is stripped, no blank trimmed and no case folded.
// A repeated entry does no harm, because a match once found is kept through the later walks.
INSTANTIATE_TEST_SUITE_P(
    Lists, AnyListedRunningTest,
    ::testing::Values(
        ListedCase{"EmptyList", {u"a.exe"}, {}, false},
        ListedCase{"OnlySecondEntryRuns", {u"x.exe", u"b.exe"}, {u"a.exe", u"b.exe"}, true},
        ListedCase{"OnlyFirstEntryRuns", {u"a.exe"}, {u"a.exe", u"b.exe"}, true},
        // b.exe leads the table and only the last entry names it: every entry's walk
        // starts again at the first process.
        ListedCase{"EveryEntryWalksTheWholeSnapshot", {u"b.exe", u"x.exe"}, {u"a.exe", u"zzz.exe", u"b.exe"}, true},
        ListedCase{"NoneRuns", {u"x.exe"}, {u"a.exe", u"b.exe"}, false},
        ListedCase{"CaseVariant", {u"Game.exe"}, {u"game.exe"}, false},
        ListedCase{"FolderInEntry", {u"game.exe"}, {u"\\Windows\\game.exe"}, false},
        ListedCase{"EmptyEntry", {u"a.exe"}, {u""}, false},
        ListedCase{"Duplicate", {u"a.exe"}, {u"a.exe", u"a.exe"}, true},
        ListedCase{"TrailingBlank", {u"a.exe"}, {u"a.exe "}, false}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ProcessesTest, CloseIfBackgroundSparesTheForegroundOwnerAndItsNamesakes) {
    const auto front = fake::StartProcess(u"game.exe");
    const auto back = fake::StartProcess(u"game.exe");
    fake::SetForeground(fake::AddWindow(u"Game", front));

    // The search stops at `front`, the first match, and gives up because it owns the foreground
    // window. It does not go on to `back`, so a background namesake later in the table survives.
    EXPECT_FALSE(CloseIfBackground(u"game.exe"));
    EXPECT_TRUE(fake::IsRunning(front));
    EXPECT_TRUE(fake::IsRunning(back));
    EXPECT_TRUE(fake::Terminated().empty());
}

TEST_F(ProcessesTest, CloseIfBackgroundEndsOnlyTheFirstBackgroundMatch) {
    const auto first = fake::StartProcess(u"game.exe");
    const auto second = fake::StartProcess(u"game.exe");
    // The foreground has a known owner of another name, so the ids are really compared and differ.
    fake::SetForeground(fake::AddWindow(u"Other", fake::StartProcess(u"other.exe")));

    EXPECT_TRUE(CloseIfBackground(u"game.exe"));
    EXPECT_EQ(fake::Terminated(), (Ids{first}));
    EXPECT_TRUE(fake::IsRunning(second));
}

TEST_F(ProcessesTest, CloseIfBackgroundWithoutAForegroundOwner) {
    const auto plain = fake::StartProcess(u"a.exe");
    EXPECT_TRUE(CloseIfBackground(u"a.exe"));  // no foreground window at all

    const auto owned = fake::StartProcess(u"b.exe");
    const auto window = fake::AddWindow(u"B", owned);
    fake::SetForeground(window);
    // An unknown owner and a missing window both give an empty owner, which equals no process id.
    // So b.exe is ended here even though its window is in front.
    fake::SetOwnerUnknown(window);
    EXPECT_TRUE(CloseIfBackground(u"b.exe"));  // the owner cannot be learned
    EXPECT_EQ(fake::Terminated(), (Ids{plain, owned}));
}

TEST_F(ProcessesTest, CloseIfBackgroundReportsAnAttemptEvenWhenTheOpenFails) {
    const auto locked = fake::StartProcess(u"a.exe");
    fake::SetOpenFails(locked, true);
    EXPECT_TRUE(CloseIfBackground(u"a.exe"));
    EXPECT_TRUE(fake::IsRunning(locked));
}

// The process found is told with whether it was terminated: only one that was is logged.
TEST_F(ProcessesTest, CloseIfBackgroundTellsWhichProcessItFoundAndWhetherItEndedIt) {
    const auto locked = fake::StartProcess(u"a.exe");
    const auto open = fake::StartProcess(u"b.exe");
    fake::SetOpenFails(locked, true);
    const Names names{u"a.exe", u"b.exe"};
    store::PassSnapshot pass(names);
    const auto lockedFound = store::CloseIfBackground(pass, u"a.exe");
    const auto openFound = store::CloseIfBackground(pass, u"b.exe");
    // Stops the test here when either is empty, because the lines below dereference both.
    ASSERT_TRUE(lockedFound && openFound);
    EXPECT_EQ(lockedFound->pid, locked);
    EXPECT_FALSE(lockedFound->terminated);
    EXPECT_EQ(openFound->pid, open);
    EXPECT_TRUE(openFound->terminated);
}

TEST_F(ProcessesTest, CloseIfBackgroundWithAnUnknownName) {
    fake::StartProcess(u"a.exe");
    EXPECT_FALSE(CloseIfBackground(u"b.exe"));
    // An empty name is no wildcard: it would match only a process whose name is empty.
    EXPECT_FALSE(CloseIfBackground(u""));
    EXPECT_TRUE(fake::Terminated().empty());
}

TEST_F(ProcessesTest, CloseIfBackgroundAsksForTheForegroundBeforeItOpens) {
    const auto pid = std::to_string(fake::StartProcess(u"a.exe"));
    // Drops the events of the setup, so that the order below is that of the call alone.
    fake::ClearEvents();
    CloseIfBackground(u"a.exe");
    // The foreground question must come before the open, so that a program in use is left without
    // even being opened. The handle is closed last, after the termination that needs it.
    EXPECT_TRUE(fake::EventsInOrder({"Snapshot", "GetForegroundWindow", "OpenProcess " + pid,
                                     "TerminateProcess " + pid, "CloseProcess " + pid}));
}

// Another user's process of the name comes first in the table; this user may not signal it.
TEST_F(ProcessesTest, CloseIfBackgroundPassesOverAnotherUsersProcess) {
    const auto foreign = fake::StartProcess(u"game.exe");
    const auto own = fake::StartProcess(u"game.exe");
    fake::SetOfAnotherUser(foreign, true);
    EXPECT_TRUE(CloseIfBackground(u"game.exe"));
    EXPECT_EQ(fake::Terminated(), (Ids{own}));
    // The helper takes a new snapshot, in which only the foreign process still bears the name; it
    // is passed over again, so nothing is found.
    EXPECT_FALSE(CloseIfBackground(u"game.exe"));
    EXPECT_TRUE(fake::IsRunning(foreign));
}

// One snapshot for the pass; what an earlier call terminated is not found again, so two
// entries of one name reach two processes, as two snapshots would.
TEST_F(ProcessesTest, CallsOfOnePassShareItsSnapshotLessWhatTheyEnded) {
    const auto first = fake::StartProcess(u"game.exe");
    const auto second = fake::StartProcess(u"game.exe");
    const auto mail = fake::StartProcess(u"mail.exe");
    fake::ClearEvents();
    // The pass is also taken for late.exe, so its absence further down is due to when it started
    // and not to the choice of names.
    const Names names{u"game.exe", u"mail.exe", u"game.exe", u"game.exe", u"late.exe"};
    store::PassSnapshot pass(names);
    EXPECT_TRUE(store::CloseIfBackground(pass, u"game.exe"));
    const auto late = fake::StartProcess(u"late.exe");
    EXPECT_TRUE(store::CloseIfBackground(pass, u"mail.exe"));
    EXPECT_TRUE(store::CloseIfBackground(pass, u"game.exe"));
    // The first and third calls used up `first` and `second`, whose ids the pass keeps; the shared
    // snapshot still lists both, but a fourth call finds no other game.exe.
    EXPECT_FALSE(store::CloseIfBackground(pass, u"game.exe"));
    EXPECT_FALSE(store::CloseIfBackground(pass, u"late.exe"));  // started after the snapshot
    EXPECT_EQ(fake::Terminated(), (Ids{first, mail, second}));
    EXPECT_TRUE(fake::IsRunning(late));
    EXPECT_EQ(Snapshots(), 1u);
}

// A process whose open fails is not tried again in the same pass: it has ended, or is no
// longer the process the snapshot saw.
TEST_F(ProcessesTest, APassTriesEachProcessOnce) {
    const auto locked = fake::StartProcess(u"game.exe");
    const auto second = fake::StartProcess(u"game.exe");
    fake::SetOpenFails(locked, true);
    const Names names{u"game.exe", u"game.exe"};
    store::PassSnapshot pass(names);
    EXPECT_TRUE(store::CloseIfBackground(pass, u"game.exe"));
    // The first call noted the id of `locked` before trying to open it, so this one moves on to
    // `second`. Were only successful ends noted, it would meet `locked` again and `second` would
    // never be reached.
    EXPECT_TRUE(store::CloseIfBackground(pass, u"game.exe"));
    EXPECT_EQ(fake::Terminated(), (Ids{second}));
}

TEST_F(ProcessesTest, PassWithoutASnapshotFindsNothing) {
    fake::StartProcess(u"game.exe");
    // Must be set before the pass is built, because the constructor takes the snapshot; later
    // calls do not try to take another.
    fake::SetSnapshotFails(true);
    const Names names{u"game.exe", u"game.exe"};
    store::PassSnapshot pass(names);
    EXPECT_FALSE(store::CloseIfBackground(pass, u"game.exe"));
    EXPECT_FALSE(store::CloseIfBackground(pass, u"game.exe"));
    EXPECT_TRUE(fake::Terminated().empty());
}

}  // namespace
