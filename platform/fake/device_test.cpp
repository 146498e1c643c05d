/*
 * Drives the fake device from both sides: a test arranges processes, windows, keys, files or
 * failures through the fake namespace, acts through the platform calls, and reads the outcome back
 * from either. The device is one state shared by the whole program, so the fixtures reset it
 * before each test, and any setup has to come after that reset. Lists such as the events or
 * terminated processes are compared exactly, which also proves that refused calls left no record
 * there. Time moves with recorded sleeps, and endless loops are run under a budget of sleeps that
 * brings them back to the test. Parameterised fixtures repeat one check over several spellings or
 * masks.
 */
#include "platform/fake/device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <thread>

#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace {

using platform::ProcessEntry;

class FakeDevice : public ::testing::Test {
protected:
    // The device outlives a test, so without the reset, exact counts such as open handles or
    // events would include what earlier tests left.
    void SetUp() override { fake::Reset(); }
};

// Each call begins with Process32First, so the same snapshot can be walked again from its start. A
// snapshot without entries gives an empty list.
std::vector<std::u16string> Walk(platform::Snapshot& snapshot) {
    std::vector<std::u16string> names;
    ProcessEntry entry;
    for (bool more = platform::Process32First(snapshot, entry); more;
         more = platform::Process32Next(snapshot, entry)) {
        names.push_back(entry.szExeFile);
    }
    return names;
}

// Searches the live table, not a snapshot, and returns a copy that later changes to the process do
// not touch. For an unknown id the test is marked failed but goes on with an empty entry.
ProcessEntry EntryOf(std::uint32_t pid) {
    for (const ProcessEntry& entry : fake::Processes()) {
        if (entry.th32ProcessID == pid) return entry;
    }
    ADD_FAILURE() << "no process " << pid;
    return {};
}

// --- Processes ----------------------------------------------------------------------------

TEST_F(FakeDevice, SnapshotKeepsTheTableOfItsMomentAndRestartsAtFirst) {
    const std::uint32_t first = fake::StartProcess(u"a.exe");
    const std::uint32_t second = fake::StartProcess(u"b.exe");
    EXPECT_LT(first, second);
    auto snapshot = platform::CreateToolhelp32Snapshot();
    ASSERT_TRUE(snapshot);
    fake::StartProcess(u"c.exe");
    // Both changes come after the snapshot, so it must still show a.exe and must not show c.exe.
    fake::EndProcess(first);

    const std::vector<std::u16string> taken{u"a.exe", u"b.exe"};
    EXPECT_EQ(Walk(*snapshot), taken);
    EXPECT_EQ(Walk(*snapshot), taken) << "Process32First starts the same copy again";

    auto later = platform::CreateToolhelp32Snapshot();
    ASSERT_TRUE(later);
    EXPECT_EQ(Walk(*later), (std::vector<std::u16string>{u"b.exe", u"c.exe"}));
}

TEST_F(FakeDevice, SnapshotCanBeMadeToFail) {
    fake::SetSnapshotFails(true);
    EXPECT_FALSE(platform::CreateToolhelp32Snapshot());
    fake::SetSnapshotFails(false);
    EXPECT_TRUE(platform::CreateToolhelp32Snapshot());
}

TEST_F(FakeDevice, OpenProcessRefusesAnEntryWhoseIdWasReused) {
    const std::uint32_t pid = fake::StartProcess(u"old.exe");
    // Taken before the id is reused, so this copy keeps the start time of the process that is
    // gone.
    const ProcessEntry old = EntryOf(pid);
    fake::ReuseProcessId(pid, u"new.exe");

    // The id is in the table again, yet opening fails: an entry stands for one process, not for
    // whoever holds its number now.
    EXPECT_FALSE(platform::OpenProcess(old));
    const ProcessEntry current = EntryOf(pid);
    EXPECT_EQ(current.szExeFile, u"new.exe");
    EXPECT_NE(current.startTime, old.startTime);
    EXPECT_TRUE(platform::OpenProcess(current));
}

TEST_F(FakeDevice, OpenProcessFailsForARefusingProcess) {
    const std::uint32_t refusing = fake::StartProcess(u"guarded.exe");
    // The process keeps running while it refuses, so EntryOf still finds it on the next line.
    fake::SetOpenFails(refusing, true);
    EXPECT_FALSE(platform::OpenProcess(EntryOf(refusing)));
    fake::SetOpenFails(refusing, false);
    EXPECT_TRUE(platform::OpenProcess(EntryOf(refusing)));
}

TEST_F(FakeDevice, TerminateEndsTheProcessOnceAndTakesItsWindows) {
    const std::uint32_t pid = fake::StartProcess(u"app.exe");
    const platform::WindowId window = fake::AddWindow(u"App", pid);
    auto process = platform::OpenProcess(EntryOf(pid));
    ASSERT_TRUE(process);

    EXPECT_TRUE(platform::TerminateProcess(*process, 0));
    // The handle is still open here, but its process has already ended, so a second call has
    // nothing to end.
    EXPECT_FALSE(platform::TerminateProcess(*process, 0));
    EXPECT_FALSE(fake::IsRunning(pid));
    EXPECT_FALSE(fake::WindowExists(window));
    EXPECT_TRUE(fake::Destroyed().empty()) << "only DestroyWindow counts as destroying";
    // The id appears once, so the refused second call was not recorded.
    EXPECT_EQ(fake::Terminated(), std::vector<std::uint32_t>{pid});
}

TEST_F(FakeDevice, CreateProcessStartsOnlyAFileAndWaitEndsIt) {
    // The same path works once the file has been added, so the refusal comes from the missing
    // file.
    EXPECT_FALSE(platform::CreateProcess(u"\\Windows\\Hibernate.exe"));
    fake::AddFile(u"\\Windows\\Hibernate.exe");

    bool ranDuringWait = false;
    // The hook runs inside WaitForSingleObject, before the process is ended. It notes that the
    // process is running, and the check after the wait sees it gone.
    fake::OnWait([&](const fake::CreatedProcess& created) {
        // The file was added in another case: the lookup ignores case, but the record keeps the
        // spelling the caller passed.
        EXPECT_EQ(created.path, u"\\windows\\HIBERNATE.EXE");
        ranDuringWait = fake::IsRunning(created.pid);
    });
    std::uint32_t pid = 0;
    {
        // The inner block ends the life of info, which closes its handles before the count and the
        // events are checked below.
        auto info = platform::CreateProcess(u"\\windows\\HIBERNATE.EXE");
        ASSERT_TRUE(info);
        pid = info->dwProcessId;
        EXPECT_EQ(EntryOf(pid).szExeFile, u"HIBERNATE.EXE");
        // One handle for the process and one for its thread.
        EXPECT_EQ(fake::OpenHandles(), 2u);
        platform::WaitForSingleObject(info->hProcess);
    }
    EXPECT_TRUE(ranDuringWait);
    EXPECT_FALSE(fake::IsRunning(pid));
    EXPECT_EQ(fake::OpenHandles(), 0u);
    ASSERT_EQ(fake::Created().size(), 1u);
    EXPECT_EQ(fake::Created()[0].pid, pid);

    const std::string id = std::to_string(pid);
    const std::vector<std::string> events = fake::Events();
    // Earlier events are of no interest here. The last three show the wait first, then the thread
    // handle closing before the process handle.
    const std::vector<std::string> tail(events.end() - 3, events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Wait " + id, "CloseThread " + id, "CloseProcess " + id}));
}

// --- Threads and time ---------------------------------------------------------------------

void SleepForever() {
    // The loop has no exit of its own, so a run can only be stopped from inside Sleep.
    for (;;) platform::Sleep(10);
}

TEST_F(FakeDevice, RunForStopsAfterTheGivenSleepsOrReportsTheBodyReturned) {
    // True means the budget of sleeps stopped the body, false that the body returned first. Three
    // sleeps of 10 move the clock to 30; the 5 and the 1 below bring it to 36.
    EXPECT_TRUE(fake::RunFor(SleepForever, 3));
    EXPECT_EQ(fake::Sleeps(), (std::vector<std::uint32_t>{10, 10, 10}));
    EXPECT_EQ(fake::Now(), 30u);
    EXPECT_EQ(platform::GetTickCount64(), 30u);

    EXPECT_FALSE(fake::RunFor([] { platform::Sleep(5); }, 3));
    platform::Sleep(1);  // outside a run nothing stops
    EXPECT_EQ(fake::Now(), 36u);
}

TEST_F(FakeDevice, NestedRunKeepsTheOuterBudget) {
    std::size_t outerSleeps = 0;
    EXPECT_TRUE(fake::RunFor(
        [&] {
            // The inner run uses up its own budget of one sleep. Had that sleep counted for the
            // outer run too, its budget of 2 would end at the first sleep below and outerSleeps
            // would stay 0.
            EXPECT_TRUE(fake::RunFor(SleepForever, 1));
            for (;;) {
                platform::Sleep(1);
                // Counted after the sleep: the first sleep returns, the second is stopped inside
                // the call, so the count ends at 1.
                ++outerSleeps;
            }
        },
        2));
    EXPECT_EQ(outerSleeps, 1u);
}

TEST_F(FakeDevice, SleepsOfAnotherThreadDoNotSpendTheBudget) {
    std::size_t mainSleeps = 0;
    EXPECT_TRUE(fake::RunFor(
        [&] {
            std::thread other([] {
                // Five sleeps exceed the budget of 2, yet this thread runs to its end because the
                // budget belongs to the thread that called RunFor.
                for (int i = 0; i < 5; ++i) platform::Sleep(1);
            });
            other.join();
            for (;;) {
                // Counted before the sleep, so the second sleep, which does not return, is
                // included.
                ++mainSleeps;
                platform::Sleep(1);
            }
        },
        2));
    EXPECT_EQ(mainSleeps, 2u);
    // Five sleeps of the other thread and two of this one: all are recorded, whoever spends the
    // budget.
    EXPECT_EQ(fake::Sleeps().size(), 7u);
}

TEST_F(FakeDevice, CreateThreadKeepsTheProcedureForRunThread) {
    int runs = 0;
    // Creating the thread does not run the procedure. RunThread calls it later under a budget of
    // sleeps, which is how the endless loop in it comes back.
    auto thread = platform::CreateThread([&] {
        ++runs;
        SleepForever();
    });
    ASSERT_TRUE(thread);
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(fake::ThreadCount(), 1u);
    EXPECT_EQ(fake::ThreadPriority(0), 3);
    EXPECT_TRUE(platform::SetThreadPriority(*thread, platform::THREAD_PRIORITY_BELOW_NORMAL));
    // A refused priority leaves the earlier one in place, as the next line checks.
    EXPECT_FALSE(platform::SetThreadPriority(*thread, 8));
    EXPECT_EQ(fake::ThreadPriority(0), platform::THREAD_PRIORITY_BELOW_NORMAL);

    EXPECT_TRUE(fake::RunThread(0, 2));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(fake::Sleeps().size(), 2u);

    fake::SetCreateThreadFails(true);
    EXPECT_FALSE(platform::CreateThread([] {}));
    // The failed creation added no thread, so the count is still that of the first one.
    EXPECT_EQ(fake::ThreadCount(), 1u);
}

// --- Registry -----------------------------------------------------------------------------

struct KeySpelling {
    // Becomes part of the test's name, so it has to be unique in the suite and made of letters,
    // digits or underscores.
    const char* label;
    // Serves as both the key's path and the value's name, so one spelling tests both lookups.
    std::u16string written;
    std::u16string read;
};

class RegistryCase : public FakeDevice, public ::testing::WithParamInterface<KeySpelling> {};

TEST_P(RegistryCase, FindsKeyAndValueWithoutRegardToCase) {
    fake::SetText(GetParam().written, GetParam().written, u"x");
    auto key = platform::RegOpenKey(GetParam().read);
    ASSERT_TRUE(key);
    EXPECT_TRUE(platform::RegQueryValue(*key, GetParam().read));
    // The listing gives the name as it was written, not as it was asked for: case is ignored in
    // comparing but kept in storing.
    EXPECT_EQ(platform::RegEnumValues(*key), std::vector<std::u16string>{GetParam().written});
}

// Folding by one fixed distance would not pass: А and а are 0x20 apart, but Ё and ё, like Ђ and ђ,
// are 0x50 apart.
INSTANTIATE_TEST_SUITE_P(
    Spellings, RegistryCase,
    ::testing::Values(KeySpelling{"Ascii", u"SOFTWARE\\Apps\\Vorlane", u"software\\APPS\\vorlane"},
                      KeySpelling{"Cyrillic", u"Software\\Настройки", u"SOFTWARE\\НАСТРОЙКИ"},
                      KeySpelling{"CyrillicBeyondTheBasicLetters", u"Ёлка\\Ђурђевак", u"ёЛКА\\ђУРЂЕВАК"},
                      KeySpelling{"LatinAccent", u"Café", u"CAFÉ"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(FakeDevice, OpeningAMissingKeyCreatesNothing) {
    EXPECT_FALSE(platform::RegOpenKey(u"SOFTWARE\\Apps\\Vorlane"));
    EXPECT_FALSE(fake::KeyExists(u"SOFTWARE"));
    // The failed attempt is logged all the same, with the path as the caller spelled it.
    EXPECT_EQ(fake::Events(), std::vector<std::string>{"RegOpenKey SOFTWARE\\Apps\\Vorlane"});
}

TEST_F(FakeDevice, CreateKeyCreatesItsParentsAndValuesKeepBytesAndType) {
    auto key = platform::RegCreateKey(u"SOFTWARE\\Apps\\Vorlane");
    ASSERT_TRUE(key);
    EXPECT_TRUE(fake::KeyExists(u"SOFTWARE\\Apps"));

    // An odd length with a zero in the middle: treating the bytes as UTF-16 text or ending them at
    // a zero would change them.
    const std::vector<std::byte> odd{std::byte{1}, std::byte{0}, std::byte{2}};
    EXPECT_TRUE(platform::RegSetValue(*key, u"Период", platform::RegType::Binary, odd));
    EXPECT_EQ(platform::RegQueryValueSize(*key, u"период"), 3u);
    const auto value = fake::Value(u"software\\apps\\vorlane", u"ПЕРИОД");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, platform::RegType::Binary);
    EXPECT_EQ(value->data, odd);
    EXPECT_FALSE(platform::RegQueryValueSize(*key, u"Missing"));

    EXPECT_TRUE(platform::RegFlushKey(*key));
    EXPECT_EQ(fake::FlushCount(), 1u);
    // Creating the key is the first event, so the write is the second. Its path is the key's path
    // followed by the value's name.
    EXPECT_EQ(fake::Events()[1], "RegSetValue SOFTWARE\\Apps\\Vorlane\\Период");
}

TEST_F(FakeDevice, TextValueEndsAtItsNul) {
    fake::SetText(u"K", u"V", u"abc");
    // Three characters and the closing NUL, two bytes each, make 8 bytes. Text gives back the
    // three without the NUL.
    EXPECT_EQ(fake::Value(u"K", u"V")->data.size(), 8u);
    EXPECT_EQ(fake::Text(u"K", u"V"), u"abc");
    EXPECT_FALSE(fake::Text(u"K", u"W"));
}

TEST_F(FakeDevice, KeyDeletedUnderAnOpenHandleRefusesWrites) {
    fake::SetText(u"A\\B\\C", u"V", u"x");
    auto key = platform::RegOpenKey(u"A\\B\\C");
    ASSERT_TRUE(key);
    // Deletes B with everything below it while a handle to C is open; the parent A stays.
    EXPECT_TRUE(platform::RegDeleteTree(u"a\\b"));
    EXPECT_FALSE(fake::KeyExists(u"A\\B\\C"));
    EXPECT_TRUE(fake::KeyExists(u"A"));
    // The handle is still held but its key is gone. The write must fail and must not bring the
    // path back.
    EXPECT_FALSE(platform::RegSetValue(*key, u"V", platform::RegType::Sz, {}));
    EXPECT_FALSE(fake::KeyExists(u"A\\B"));
}

// --- Files --------------------------------------------------------------------------------

struct MaskCase {
    const char* label;
    std::u16string pattern;
    // In the order Found sorts to, by code unit, so capitals come before small letters:
    // Hibernate.exe before drowsel.EXE.
    std::vector<std::u16string> names;
};

class FileMask : public FakeDevice, public ::testing::WithParamInterface<MaskCase> {
protected:
    void SetUp() override {
        // Has to come first: a reset after the files were added would remove them.
        FakeDevice::SetUp();
        fake::AddFile(u"\\Windows\\Hibernate.exe");
        fake::AddFile(u"\\Windows\\drowsel.EXE");
        fake::AddFile(u"\\Windows\\readme");
        fake::AddDirectory(u"\\Windows\\Fonts");
        fake::AddLink(u"\\Windows\\Start.lnk");
    }
};

std::vector<std::u16string> Found(std::u16string_view pattern) {
    std::vector<std::u16string> names;
    platform::FindData data;
    auto find = platform::FindFirstFile(pattern, data);
    if (!find) return names;
    // FindFirstFile has already filled data with the first match, so the name is taken before the
    // next one is asked for.
    do {
        names.push_back(data.cFileName);
    } while (platform::FindNextFile(*find, data));
    // Sorting keeps the expected lists free of the order in which the device reports files.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(FileMask, ReportsTheMatchingNames) {
    EXPECT_EQ(Found(GetParam().pattern), GetParam().names);
}

// Two masks are easy to misread: *.* also matches names without a dot, such as readme, and *e*e*
// needs two of the letter in either case, which leaves out Fonts and Start.lnk. An empty folder
// lists nothing, not even dot entries.
INSTANTIATE_TEST_SUITE_P(
    Masks, FileMask,
    ::testing::Values(
        MaskCase{"Extension", u"\\Windows\\*.exe", {u"Hibernate.exe", u"drowsel.EXE"}},
        MaskCase{"QuestionMarkInAnotherCase", u"\\WINDOWS\\D?OWSEL.*", {u"drowsel.EXE"}},
        MaskCase{"Star", u"\\Windows\\*", {u"Fonts", u"Hibernate.exe", u"Start.lnk", u"drowsel.EXE", u"readme"}},
        MaskCase{"StarDotStar", u"\\Windows\\*.*",
                 {u"Fonts", u"Hibernate.exe", u"Start.lnk", u"drowsel.EXE", u"readme"}},
        MaskCase{"LettersBetweenStars", u"\\Windows\\*e*e*", {u"Hibernate.exe", u"drowsel.EXE", u"readme"}},
        MaskCase{"OneCharacter", u"\\Windows\\?", {}},
        MaskCase{"EmptyFolder", u"\\Windows\\Fonts\\*", {}},
        MaskCase{"MissingFolder", u"\\Missing\\*", {}},
        MaskCase{"FileAsFolder", u"\\Windows\\readme\\*", {}}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(FileMask, AttributesTellFilesFoldersAndLinksApart) {
    // The find handle closes at the end of its statement, while data keeps the attributes that
    // were filled in.
    auto attributes = [](std::u16string_view pattern) {
        platform::FindData data;
        EXPECT_TRUE(platform::FindFirstFile(pattern, data));
        return data.dwFileAttributes;
    };
    EXPECT_EQ(attributes(u"\\Windows\\Fonts"), platform::FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(attributes(u"\\Windows\\readme"), platform::FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(attributes(u"\\Windows\\Start.lnk"), platform::FILE_ATTRIBUTE_REPARSE_POINT);
}

// --- Handles ------------------------------------------------------------------------------

TEST_F(FakeDevice, OpenHandlesCountsLiveHandlesThroughMoves) {
    fake::AddFile(u"\\f");
    fake::CreateKey(u"K");
    {
        auto key = platform::RegOpenKey(u"K");
        auto snapshot = platform::CreateToolhelp32Snapshot();
        platform::FindData data;
        auto find = platform::FindFirstFile(u"\\*", data);
        // The key, the snapshot and the find hold one handle each.
        EXPECT_EQ(fake::OpenHandles(), 3u);

        platform::RegKey moved = std::move(*key);
        // Destroys the key that was moved from. It no longer owns the handle, so the count must
        // not drop.
        key.reset();
        EXPECT_EQ(fake::OpenHandles(), 3u);
        // For a moment two keys are open. The assignment closes the old one, and the emptied
        // temporary closes nothing, so the count is 3 again.
        moved = std::move(*platform::RegOpenKey(u"K"));
        EXPECT_EQ(fake::OpenHandles(), 3u) << "assignment closes the key it replaces";
    }
    EXPECT_EQ(fake::OpenHandles(), 0u);
}

// --- Windows, boxes and memory ------------------------------------------------------------

TEST_F(FakeDevice, FindWindowMatchesTheExactTitleFirstAddedFirst) {
    // No processes are started for the owner ids 1 and 2; they only tell the two windows of equal
    // title apart.
    const platform::WindowId first = fake::AddWindow(u"Report", 1);
    fake::AddWindow(u"Report", 2);
    EXPECT_EQ(platform::FindWindow(u"Report"), first);
    // Titles are compared with case, unlike registry names and file masks.
    EXPECT_FALSE(platform::FindWindow(u"report"));
    EXPECT_TRUE(platform::DestroyWindow(first));
    EXPECT_FALSE(platform::DestroyWindow(first));
    EXPECT_EQ(platform::GetWindowThreadProcessId(*platform::FindWindow(u"Report")), 2u);
    EXPECT_EQ(fake::Destroyed(), std::vector<platform::WindowId>{first});
}

TEST_F(FakeDevice, ForegroundAndOwnerVanishWithTheWindow) {
    const std::uint32_t pid = fake::StartProcess(u"app.exe");
    const platform::WindowId window = fake::AddWindow(u"App", pid);
    fake::SetForeground(window);
    EXPECT_EQ(platform::GetForegroundWindow(), window);
    // Hides the owner only from the query: ending the process below still takes the window with
    // it.
    fake::SetOwnerUnknown(window);
    EXPECT_FALSE(platform::GetWindowThreadProcessId(window));
    fake::EndProcess(pid);
    EXPECT_FALSE(platform::GetForegroundWindow());
}

TEST_F(FakeDevice, RegisteredMessagesAreStablePerName) {
    const std::uint32_t hibernate = platform::RegisterWindowMessage(u"Hibernate");
    // Registered window messages begin at 0xC000, above the numbers applications choose for
    // themselves.
    EXPECT_GE(hibernate, 0xC000u);
    EXPECT_NE(platform::RegisterWindowMessage(u"Other"), hibernate);
    EXPECT_EQ(platform::RegisterWindowMessage(u"Hibernate"), hibernate);
}

TEST_F(FakeDevice, PostReachesOnlyExistingWindowsOrBroadcast) {
    EXPECT_FALSE(platform::PostMessage(platform::WindowId{0x12345678}, 1, 0, 0));
    EXPECT_TRUE(platform::PostMessage(platform::HWND_BROADCAST, platform::WM_HIBERNATE, 2, 3));
    // One record for two posts: the one to the unknown window was refused and not kept.
    ASSERT_EQ(fake::Posted().size(), 1u);
    EXPECT_EQ(fake::Posted()[0].message, platform::WM_HIBERNATE);
}

TEST_F(FakeDevice, MessageBoxIsRecordedBeforeTheHookAnswers) {
    // Without a hook the box is answered with IDOK.
    EXPECT_EQ(platform::MessageBox(std::nullopt, u"t", u"c", platform::MB_OK), platform::IDOK);
    fake::OnBox([](const fake::Box& box) {
        // Reads the list from inside the hook, which works only if the box was recorded before the
        // hook was called. The hook's 7 then becomes the result of MessageBox.
        EXPECT_EQ(fake::Boxes().back().caption, box.caption);
        return 7;
    });
    EXPECT_EQ(platform::MessageBox(std::nullopt, u"text", u"Заголовок", platform::MB_ICONERROR), 7);
    EXPECT_EQ(fake::Events().back(), "MessageBox Заголовок");
}

TEST_F(FakeDevice, CommitAllocHoldsTheBudgetWithoutTouchingMemory) {
    // Of 100 GiB, 60 are granted, 41 more would make 101 and are refused, and 40 more fill the
    // budget exactly.
    fake::SetHeapBudget(std::uint64_t{100} << 30);
    void* big = platform::CommitAlloc(std::uint64_t{60} << 30);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(platform::CommitAlloc(std::uint64_t{41} << 30), nullptr);
    void* rest = platform::CommitAlloc(std::uint64_t{40} << 30);
    EXPECT_NE(rest, nullptr);
    EXPECT_NE(rest, big);
    platform::CommitFree(big);
    EXPECT_EQ(fake::HeapInUse(), std::uint64_t{40} << 30);
    platform::CommitFree(rest);

    fake::SetHeapBudget(UINT64_MAX);
    // One byte above 1 TiB is refused even though the budget is at its largest, so a single
    // request has a limit of its own.
    EXPECT_EQ(platform::CommitAlloc((std::uint64_t{1} << 40) + 1), nullptr);
    // Refused requests are recorded too: 60, 41 and 40 GiB and the one just above 1 TiB.
    EXPECT_EQ(fake::Allocations().size(), 4u);
    EXPECT_FALSE(fake::Allocations().back().granted);
}

TEST_F(FakeDevice, QueuedMemoryReadingsComeFirst) {
    EXPECT_EQ(platform::GlobalMemoryStatus().dwAvailPhys, 32u << 20);
    fake::SetMemoryStatus({10, 100, 90});
    // Its last number is the available memory, so 10 is read first, although the standing status
    // was set earlier. Once the queue is empty the standing 90 is read.
    fake::QueueMemoryStatus({90, 100, 10});
    EXPECT_EQ(platform::GlobalMemoryStatus().dwAvailPhys, 10u);
    EXPECT_EQ(platform::GlobalMemoryStatus().dwAvailPhys, 90u);
}

}  // namespace
