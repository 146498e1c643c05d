// The process snapshot as each back end gives it: the same tables run against the fake
// device and against Linux, so that a test that passes on the fake describes what Linux
// does. Each case starts programs of names of its own, so that the other processes of the
// machine stand beside them and change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_contract_test.h"

namespace {

using platform::ProcessEntry;
using Names = std::vector<std::u16string>;

// Checks the snapshot, open and terminate calls against programs that each test starts itself.
// Walk turns a snapshot into a vector, EntryOf picks one program's row from it by id, and the
// tests compare rows or pass one on to OpenProcess. The Program objects own the running programs,
// so a test keeps the vector from Start for as long as it needs them in the table. A snapshot that
// could not be taken gives an empty vector, just as an empty table would.
std::vector<ProcessEntry> Walk(std::optional<platform::Snapshot> snapshot) {
    std::vector<ProcessEntry> entries;
    ProcessEntry entry;
    // One entry object is refilled at each step, so the body stores a copy of it.
    for (bool more = snapshot && platform::Process32First(*snapshot, entry); more;
         more = platform::Process32Next(*snapshot, entry)) {
        entries.push_back(entry);
    }
    return entries;
}

// Returns a copy, so the row outlives the vector, which is often a temporary from Walk. An id that
// is not listed gives nullopt.
std::optional<ProcessEntry> EntryOf(const std::vector<ProcessEntry>& entries, std::uint32_t pid) {
    const auto found = std::ranges::find(entries, pid, &ProcessEntry::th32ProcessID);
    return found != entries.end() ? std::optional(*found) : std::nullopt;
}

class ProcessContract : public ::testing::Test {
protected:
    // The reset may leave other processes in the table, so tests look for their own ids and never
    // count rows.
    void SetUp() override { process_contract::ResetDevice(); }

    // Starts a program of each name; fails the test when one cannot start.
    static std::vector<std::unique_ptr<process_contract::Program>> Start(const Names& names) {
        // Program can be neither copied nor moved, so the vector holds pointers to it.
        std::vector<std::unique_ptr<process_contract::Program>> programs;
        for (const std::u16string& name : names) {
            programs.push_back(std::make_unique<process_contract::Program>(name));
            // An ASSERT macro needs a function that returns void; this check records the failure
            // and the test goes on with id 0.
            EXPECT_NE(programs.back()->Id(), 0u) << "a program did not start";
        }
        return programs;
    }
};

// --- Names --------------------------------------------------------------------------------------

struct NameCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* label;
    std::u16string name;
};

class ProcessSnapshotName : public ProcessContract, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProcessSnapshotName, ListsAProgramByItsExecutableFileNameAtItsId) {
    const auto programs = Start({GetParam().name});
    const auto entries = Walk(platform::CreateToolhelp32Snapshot());
    // With less_equal a repeated id fails as well: is_sorted compares the next id with the one
    // before, and for 7, 7 the answer "7 <= 7" counts as out of order.
    EXPECT_TRUE(std::ranges::is_sorted(entries, std::less_equal<>(), &ProcessEntry::th32ProcessID))
        << "in ascending id order";
    const auto entry = EntryOf(entries, programs[0]->Id());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->szExeFile, GetParam().name);
    const Names names{GetParam().name};
    const auto named = EntryOf(Walk(platform::CreateToolhelp32Snapshot(names)), programs[0]->Id());
    ASSERT_TRUE(named) << "a snapshot of its name lists it";
    EXPECT_EQ(named->szExeFile, entry->szExeFile);
    // Start time and identity tell one process from another with the same id, so the filtered
    // snapshot has to carry the same ones as the full snapshot.
    EXPECT_EQ(named->startTime, entry->startTime);
    EXPECT_EQ(named->identity, entry->identity);
}

// The long name has 38 characters and the Cyrillic one takes 18 bytes in UTF-8. Both exceed the 15
// bytes that Linux keeps as a process's short name, so a back end that reported that one would
// fail here.
INSTANTIATE_TEST_SUITE_P(Names, ProcessSnapshotName,
                         ::testing::Values(NameCase{"Plain", u"ContractPlain.exe"},
                                           NameCase{"LongWithSpaces", u"a contract program named at length.exe"},
                                           NameCase{"Cyrillic", u"Договор.exe"},
                                           NameCase{"NoExtension", u"ContractBare"}),
                         [](const auto& test) { return std::string(test.param.label); });

// --- The name filter ------------------------------------------------------------------------------

struct FilterCase {
    const char* label;
    Names started;
    // The order of these names has no effect on the result: BothOfTwo asks for the second program
    // first and expects the usual order.
    Names asked;
    Names listed;  // of the started ones, sorted
};

class ProcessSnapshotFilter : public ProcessContract, public ::testing::WithParamInterface<FilterCase> {};

// Other processes of the machine may bear the same names and come and go between two
// snapshots: the cases look at the programs they started.
TEST_P(ProcessSnapshotFilter, ListsOnlyTheProcessesOfTheNamesAsTheFullSnapshotDoes) {
    const FilterCase& row = GetParam();
    const auto programs = Start(row.started);
    // The programs run across both snapshots, so each of them must show up in this one and, if its
    // name is asked for, in the next.
    const auto full = Walk(platform::CreateToolhelp32Snapshot());
    const auto named = Walk(platform::CreateToolhelp32Snapshot(row.asked));
    // Picks rows by id, not by name, so a foreign process with the same name is left out. The
    // order of the walk is kept.
    const auto ours = [&programs](const std::vector<ProcessEntry>& entries) {
        std::vector<ProcessEntry> found;
        for (const ProcessEntry& entry : entries) {
            const auto isIt = [&entry](const auto& program) { return program->Id() == entry.th32ProcessID; };
            if (std::ranges::any_of(programs, isIt)) found.push_back(entry);
        }
        return found;
    };
    Names listed;
    for (const ProcessEntry& entry : ours(named)) listed.push_back(entry.szExeFile);
    // Ids need not follow the order of starting, so a sorted copy is compared with the row;
    // `listed` keeps the walk's order for the last check.
    Names sorted = listed;
    std::ranges::sort(sorted);
    EXPECT_EQ(sorted, row.listed);
    // Runs over every row, foreign processes included: the filter may let none through under
    // another name. With no names asked for, a single row fails.
    for (const ProcessEntry& entry : named) {
        EXPECT_NE(std::ranges::find(row.asked, entry.szExeFile), row.asked.end()) << "a process of another name";
    }
    // Ours as the full snapshot shows them, in its order.
    Names fullOfTheNames;
    // For OneOfTwo the full snapshot holds both programs; the asked names leave only
    // ContractSecond.exe, which must equal `listed`.
    for (const ProcessEntry& entry : ours(full)) {
        if (std::ranges::find(row.asked, entry.szExeFile) != row.asked.end()) fullOfTheNames.push_back(entry.szExeFile);
    }
    EXPECT_EQ(listed, fullOfTheNames);
}

// The last three rows expect nothing: a name in another case, a mere beginning of the name, and an
// empty list of names all match no program.
INSTANTIATE_TEST_SUITE_P(
    Filters, ProcessSnapshotFilter,
    ::testing::Values(
        FilterCase{"OneOfTwo", {u"ContractFirst.exe", u"ContractSecond.exe"}, {u"ContractSecond.exe"},
                   {u"ContractSecond.exe"}},
        FilterCase{"BothOfTwo", {u"ContractBothFirst.exe", u"ContractBothSecond.exe"},
                   {u"ContractBothSecond.exe", u"ContractBothFirst.exe"},
                   {u"ContractBothFirst.exe", u"ContractBothSecond.exe"}},
        FilterCase{"TwoOfOneName", {u"ContractTwice.exe", u"ContractTwice.exe"}, {u"ContractTwice.exe"},
                   {u"ContractTwice.exe", u"ContractTwice.exe"}},
        FilterCase{"CaseCounts", {u"ContractCase.exe"}, {u"contractcase.exe", u"CONTRACTCASE.EXE"}, {}},
        FilterCase{"WholeNameOnly", {u"ContractWhole.exe"}, {u"ContractWhole", u"ContractWhole.ex"}, {}},
        FilterCase{"NoNames", {u"ContractNone.exe"}, {}, {}}),
    [](const auto& test) { return std::string(test.param.label); });

// --- Walks and ends ---------------------------------------------------------------------------

TEST_F(ProcessContract, FirstRestartsTheWalkOfTheSameSnapshot) {
    // Guarantees at least one row, so that Process32First has something to return.
    const auto programs = Start({u"ContractWalk.exe"});
    auto snapshot = platform::CreateToolhelp32Snapshot();
    ASSERT_TRUE(snapshot);
    ProcessEntry first;
    ASSERT_TRUE(platform::Process32First(*snapshot, first));
    ProcessEntry entry;
    while (platform::Process32Next(*snapshot, entry)) {
    }
    EXPECT_FALSE(platform::Process32Next(*snapshot, entry)) << "the walk stays at its end";
    ASSERT_TRUE(platform::Process32First(*snapshot, entry));
    // The first row may belong to any process, so it is compared with the earlier first row and
    // not with the started program.
    EXPECT_EQ(entry.th32ProcessID, first.th32ProcessID);
    EXPECT_EQ(entry.szExeFile, first.szExeFile);
}

TEST_F(ProcessContract, AnEndedProgramIsGoneFromTheNextSnapshotAndItsEntryOpensNothing) {
    const auto programs = Start({u"ContractEnded.exe", u"ContractKept.exe"});
    const auto before = Walk(platform::CreateToolhelp32Snapshot());
    const auto ended = EntryOf(before, programs[0]->Id());
    ASSERT_TRUE(ended);
    EXPECT_TRUE(platform::OpenProcess(*ended)) << "opens while it runs";
    // End returns only once the program has left the table, so the next snapshot cannot still
    // catch it.
    programs[0]->End();
    const auto after = Walk(platform::CreateToolhelp32Snapshot());
    EXPECT_FALSE(EntryOf(after, programs[0]->Id()));
    // The kept program shows that the second snapshot worked; an empty result would also satisfy
    // the check above.
    EXPECT_TRUE(EntryOf(after, programs[1]->Id()));
    EXPECT_FALSE(platform::OpenProcess(*ended));
}

TEST_F(ProcessContract, OpenRefusesAnEntryOfAnotherStartAtTheSameId) {
    const auto programs = Start({u"ContractForged.exe"});
    const auto entry = EntryOf(Walk(platform::CreateToolhelp32Snapshot()), programs[0]->Id());
    ASSERT_TRUE(entry);
    auto later = *entry;
    // Only the start time differs from the real row, by one tick. The unchanged row still opens
    // below, so the refusal can only come from that difference.
    ++later.startTime;
    EXPECT_FALSE(platform::OpenProcess(later));
    EXPECT_TRUE(platform::OpenProcess(*entry));
}

TEST_F(ProcessContract, TerminateEndsAnOpenedProgramOnce) {
    const auto programs = Start({u"ContractTerminated.exe"});
    const auto entry = EntryOf(Walk(platform::CreateToolhelp32Snapshot()), programs[0]->Id());
    ASSERT_TRUE(entry);
    auto opened = platform::OpenProcess(*entry);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(platform::TerminateProcess(*opened, 0));
    // Waits for the process to be gone; without this the second call could still meet it while it
    // is ending.
    programs[0]->End();
    EXPECT_FALSE(platform::TerminateProcess(*opened, 0)) << "it is no longer the process the snapshot saw";
    EXPECT_FALSE(EntryOf(Walk(platform::CreateToolhelp32Snapshot()), programs[0]->Id()));
}

}  // namespace
