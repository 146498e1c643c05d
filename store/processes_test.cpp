#include "store/processes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/device.h"

namespace {

using Names = std::vector<std::u16string>;
using Ids = std::vector<std::uint32_t>;

class ProcessesTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override { EXPECT_EQ(fake::OpenHandles(), 0u); }

    static std::size_t Snapshots() {
        std::size_t n = 0;
        for (const auto& event : fake::Events()) n += event == "Snapshot";
        return n;
    }
};

TEST_F(ProcessesTest, ServiceIsSeenOnlyByItsExactName) {
    fake::StartProcess(u"vorlane.exe");
    fake::StartProcess(u"Vorlane.exe.bak");
    EXPECT_FALSE(store::IsServiceRunning());
    fake::StartProcess(u"Vorlane.exe");
    EXPECT_TRUE(store::IsServiceRunning());
}

TEST_F(ProcessesTest, StopServiceEndsOneServiceAtATimeInTableOrder) {
    fake::StartProcess(u"explorer.exe");
    const auto first = fake::StartProcess(u"Vorlane.exe");
    const auto second = fake::StartProcess(u"Vorlane.exe");

    EXPECT_TRUE(store::StopService());
    EXPECT_EQ(fake::Terminated(), (Ids{first}));
    EXPECT_TRUE(fake::IsRunning(second));

    EXPECT_TRUE(store::StopService());
    EXPECT_EQ(fake::Terminated(), (Ids{first, second}));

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
    const auto open = fake::StartProcess(u"Vorlane.exe");
    fake::SetOpenFails(locked, true);
    EXPECT_TRUE(store::StopService());
    EXPECT_EQ(fake::Terminated(), (Ids{open}));
}

TEST_F(ProcessesTest, FailedSnapshotReadsAsAnEmptyTable) {
    fake::StartProcess(u"Vorlane.exe");
    fake::StartProcess(u"a.exe");
    fake::SetSnapshotFails(true);
    EXPECT_FALSE(store::IsServiceRunning());
    EXPECT_FALSE(store::StopService());
    EXPECT_FALSE(store::AnyListedRunning({u"a.exe"}));
    EXPECT_FALSE(store::CloseIfBackground(u"a.exe"));
    EXPECT_TRUE(fake::Terminated().empty());
}

TEST_F(ProcessesTest, LaunchServiceStartsTheServiceAndClosesBothHandles) {
    EXPECT_FALSE(store::LaunchService());

    fake::AddFile(store::kServicePath);
    EXPECT_TRUE(store::LaunchService());
    ASSERT_EQ(fake::Created().size(), 1u);
    EXPECT_EQ(fake::Created()[0].path, store::kServicePath);
    EXPECT_TRUE(store::IsServiceRunning());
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
    EXPECT_EQ(Snapshots(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AnyListedRunningTest,
    ::testing::Values(
        ListedCase{"EmptyList", {u"a.exe"}, {}, false},
        ListedCase{"OnlySecondEntryRuns", {u"x.exe", u"b.exe"}, {u"a.exe", u"b.exe"}, true},
        ListedCase{"OnlyFirstEntryRuns", {u"a.exe"}, {u"a.exe", u"b.exe"}, true},
        ListedCase{"NoneRuns", {u"x.exe"}, {u"a.exe", u"b.exe"}, false},
        ListedCase{"CaseVariant", {u"Game.exe"}, {u"game.exe"}, false},
        ListedCase{"FolderInEntry", {u"game.exe"}, {u"\\Windows\\game.exe"}, false},
        ListedCase{"EmptyEntry", {u"a.exe"}, {u""}, false},
        ListedCase{"Duplicate", {u"a.exe"}, {u"a.exe", u"a.exe"}, true},
        ListedCase{"TrailingBlank", {u"a.exe"}, {u"a.exe "}, false}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ProcessesTest, AnyListedRunningWalksTheWholeSnapshotForEveryEntry) {
    fake::StartProcess(u"a.exe");
    fake::StartProcess(u"b.exe");
    fake::ClearEvents();
    EXPECT_TRUE(store::AnyListedRunning({u"a.exe", u"zzz.exe", u"b.exe"}));
    // One snapshot serves every entry, and a process started after it is not seen.
    EXPECT_EQ(Snapshots(), 1u);
}

TEST_F(ProcessesTest, CloseIfBackgroundSparesTheForegroundOwnerAndItsNamesakes) {
    const auto front = fake::StartProcess(u"game.exe");
    const auto back = fake::StartProcess(u"game.exe");
    fake::SetForeground(fake::AddWindow(u"Game", front));

    EXPECT_FALSE(store::CloseIfBackground(u"game.exe"));
    EXPECT_TRUE(fake::IsRunning(front));
    EXPECT_TRUE(fake::IsRunning(back));
    EXPECT_TRUE(fake::Terminated().empty());
}

TEST_F(ProcessesTest, CloseIfBackgroundEndsOnlyTheFirstBackgroundMatch) {
    const auto first = fake::StartProcess(u"game.exe");
    const auto second = fake::StartProcess(u"game.exe");
    fake::SetForeground(fake::AddWindow(u"Other", fake::StartProcess(u"other.exe")));

    EXPECT_TRUE(store::CloseIfBackground(u"game.exe"));
    EXPECT_EQ(fake::Terminated(), (Ids{first}));
    EXPECT_TRUE(fake::IsRunning(second));
}

TEST_F(ProcessesTest, CloseIfBackgroundWithoutAForegroundOwner) {
    const auto plain = fake::StartProcess(u"a.exe");
    EXPECT_TRUE(store::CloseIfBackground(u"a.exe"));  // no foreground window at all

    const auto owned = fake::StartProcess(u"b.exe");
    const auto window = fake::AddWindow(u"B", owned);
    fake::SetForeground(window);
    fake::SetOwnerUnknown(window);
    EXPECT_TRUE(store::CloseIfBackground(u"b.exe"));  // the owner cannot be learned
    EXPECT_EQ(fake::Terminated(), (Ids{plain, owned}));
}

TEST_F(ProcessesTest, CloseIfBackgroundReportsAnAttemptEvenWhenTheOpenFails) {
    const auto locked = fake::StartProcess(u"a.exe");
    fake::SetOpenFails(locked, true);
    EXPECT_TRUE(store::CloseIfBackground(u"a.exe"));
    EXPECT_TRUE(fake::IsRunning(locked));
}

TEST_F(ProcessesTest, CloseIfBackgroundWithAnUnknownName) {
    fake::StartProcess(u"a.exe");
    EXPECT_FALSE(store::CloseIfBackground(u"b.exe"));
    EXPECT_FALSE(store::CloseIfBackground(u""));
    EXPECT_TRUE(fake::Terminated().empty());
}

TEST_F(ProcessesTest, CloseIfBackgroundAsksForTheForegroundBeforeItOpens) {
    fake::StartProcess(u"a.exe");
    fake::ClearEvents();
    store::CloseIfBackground(u"a.exe");
    const auto events = fake::Events();
    const auto position = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].rfind(prefix, 0) == 0) return i;
        }
        return events.size();
    };
    EXPECT_LT(position("Snapshot"), position("GetForegroundWindow"));
    EXPECT_LT(position("GetForegroundWindow"), position("OpenProcess"));
    EXPECT_LT(position("OpenProcess"), position("TerminateProcess"));
}

}  // namespace
