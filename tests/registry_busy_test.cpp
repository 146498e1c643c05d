// The programs against a registry that another connection holds (a write lock taken with
// BEGIN IMMEDIATE, or an exclusive lock), one that this user may not use, and list edits
// killed with SIGKILL at random moments. The holder is a real second SQLite connection;
// the list edits run in list_editor, which edits the list through the store as the
// configuration program does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/device_fixture.h"
#include "tests/registry_holder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;
using vorlane_test::Child;
using vorlane_test::ReadFile;
using vorlane_test::Hold;
using vorlane_test::TempDevice;
using Holder = vorlane_test::RegistryHolder;

constexpr int kBusyStatus = 75;
constexpr int kDeniedStatus = 77;
// The programs' bounds: the configuration program's edits and start, reg and the service.
constexpr double kDialogWait = 2;
constexpr double kProgramWait = 30;
constexpr uid_t kNobody = 65534;

const std::string kBusyBox = "Ошибка!!!: Ошибка!Реестр занят другой программой!Данные не прочитаны.";

struct Ended {
    int status = -1;
    double seconds = 0;
    std::string out;
    std::string err;
};

class RegistryBusyTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_.InstallService();
        fs::copy_file(VORLANE_LIST_EDITOR, device_.windows() / "list_editor");
        ASSERT_EQ(Run("list_editor", {"seed", "6"}).status, 0);
    }

    fs::path Registry() const { return device_.windows() / "registry.db"; }

    // Runs a program of the device until it ends, within `limit` seconds; as user nobody
    // when `asNobody`.
    Ended Run(const std::string& program, const std::vector<std::string>& args, double limit = 60,
              bool asNobody = false) const {
        const fs::path out = device_.root() / "out.txt";
        const fs::path err = device_.root() / "err.txt";
        std::string command = "VORLANE_DEVICE_ROOT=" + vorlane_test::ShellQuoted(device_.root().string());
        if (asNobody) command += " setpriv --reuid=65534 --regid=65534 --clear-groups";
        command += " " + vorlane_test::ShellQuoted((device_.windows() / program).string());
        for (const auto& arg : args) command += " " + vorlane_test::ShellQuoted(arg);
        command += " </dev/null >" + out.string() + " 2>" + err.string();
        const auto start = Clock::now();
        Child shell("/bin/sh", {"-c", command});
        const auto status = shell.WaitFor(limit);
        Ended ended;
        ended.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (status && WIFEXITED(*status)) ended.status = WEXITSTATUS(*status);
        ended.out = ReadFile(out);
        ended.err = ReadFile(err);
        return ended;
    }

    Lines List() const {
        const Ended read = Run("list_editor", {"read"});
        EXPECT_EQ(read.status, 0) << read.err;
        Lines lines;
        std::istringstream in(read.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;  // the count, then the entries
    }

    static Lines Entries(int first, int last) {
        Lines lines{std::to_string(last - first + 1)};
        for (int k = first; k <= last; ++k) lines.push_back("e" + std::to_string(k) + ".exe");
        return lines;
    }

    TempDevice device_;
};

// --- Held by another connection -----------------------------------------------------------------

struct HeldCase {
    const char* label;
    Hold hold;
    std::string program;
    std::vector<std::string> args;
    int status;
    double bound;  // seconds it waits before it answers; 0 when it does not wait
    std::string message;  // a line of its standard error
};

void PrintTo(const HeldCase& test, std::ostream* out) { *out << test.label; }

class HeldRegistryTest : public RegistryBusyTest, public ::testing::WithParamInterface<HeldCase> {};

// Each answers within its bound with its own message and status, and the list stays as
// stored: an edit that could not be stored is not there afterwards either.
TEST_P(HeldRegistryTest, AnswersWithinItsBoundAndChangesNothing) {
    const HeldCase& c = GetParam();
    Ended ended;
    {
        const Holder holder(Registry(), c.hold);
        ended = Run(c.program, c.args, c.bound + 30);
    }
    EXPECT_EQ(ended.status, c.status) << ended.err;
    EXPECT_GE(ended.seconds, c.bound * 0.9);
    EXPECT_LT(ended.seconds, c.bound + 10);
    EXPECT_NE(ended.err.find(c.message), std::string::npos) << ended.err;
    EXPECT_EQ(ended.err.find("Не найден RegKey"), std::string::npos) << ended.err;
    EXPECT_EQ(ended.err.find("unable to find"), std::string::npos) << ended.err;
    EXPECT_EQ(List(), Entries(1, 6));
}

const std::string kRegBusy = "ERROR: the registry is busy: another program has held it for more than 30 seconds.";
const std::string kExept = "HKLM\\SOFTWARE\\Apps\\Vorlane\\Exept";

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldRegistryTest,
    ::testing::Values(
        HeldCase{"AddWhileWriteLocked", Hold::Write, "list_editor", {"add", "6", "new.exe"}, kBusyStatus, kDialogWait,
                 ""},
        HeldCase{"DeleteFirstWhileWriteLocked", Hold::Write, "list_editor", {"delete", "6", "0"}, kBusyStatus,
                 kDialogWait, ""},
        HeldCase{"StartReadsWhileWriteLocked", Hold::Write, "list_editor", {"read"}, 0, 0, ""},
        HeldCase{"AddWhileExclusive", Hold::Exclusive, "list_editor", {"add", "6", "new.exe"}, kBusyStatus,
                 kDialogWait, ""},
        HeldCase{"DeleteFirstWhileExclusive", Hold::Exclusive, "list_editor", {"delete", "6", "0"}, kBusyStatus,
                 kDialogWait, ""},
        // One box, and no read after it.
        HeldCase{"StartWhileExclusive", Hold::Exclusive, "list_editor", {"read"}, kBusyStatus, kDialogWait,
                 kBusyBox + "\n"},
        HeldCase{"RegQueryWhileWriteLocked", Hold::Write, "reg.exe", {"query", kExept}, 0, 0, ""},
        HeldCase{"RegAddWhileWriteLocked", Hold::Write, "reg.exe", {"add", kExept, "/v", "7", "/d", "x", "/f"},
                 kBusyStatus, kProgramWait, kRegBusy},
        HeldCase{"RegQueryWhileExclusive", Hold::Exclusive, "reg.exe", {"query", kExept}, kBusyStatus, kProgramWait,
                 kRegBusy}),
    [](const auto& row) { return std::string(row.param.label); });

// reg query shows the values on its standard output; the case above looks at standard error.
TEST_F(RegistryBusyTest, RegQueryWhileWriteLockedShowsTheValues) {
    const Holder holder(Registry(), Hold::Write);
    const Ended ended = Run("reg.exe", {"query", kExept, "/v", "6"});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(ended.out.find("e6.exe"), std::string::npos) << ended.out;
}

TEST_F(RegistryBusyTest, ServiceStartWhileExclusiveEndsWithTheBusyStatus) {
    Ended ended;
    {
        const Holder holder(Registry(), Hold::Exclusive);
        ended = Run("Vorlane.exe", {}, kProgramWait + 30);
    }
    EXPECT_EQ(ended.status, kBusyStatus) << ended.err;
    EXPECT_GE(ended.seconds, kProgramWait * 0.9);
    EXPECT_LT(ended.seconds, kProgramWait + 10);
    EXPECT_EQ(ended.err, kBusyBox + "\n");
}

// --- A registry this user may not use ---------------------------------------------------------

struct DeniedCase {
    const char* label;
    std::string program;
    std::vector<std::string> args;
    std::string message;  // followed by the registry file's path
};

void PrintTo(const DeniedCase& test, std::ostream* out) { *out << test.label; }

class DeniedRegistryTest : public RegistryBusyTest, public ::testing::WithParamInterface<DeniedCase> {};

TEST_P(DeniedRegistryTest, SaysPermissionDeniedWithTheFile) {
    const DeniedCase& c = GetParam();
    // Root may use any file: the program then runs as nobody, who may not use root's.
    const bool asNobody = ::geteuid() == 0;
    if (asNobody) {
        fs::permissions(device_.root(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(device_.windows(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    } else {
        fs::permissions(Registry(), fs::perms::none);
    }
    const Ended ended = Run(c.program, c.args, 60, asNobody);
    if (!asNobody) fs::permissions(Registry(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ended.status, kDeniedStatus) << ended.err;
    EXPECT_NE(ended.err.find(c.message + Registry().string()), std::string::npos) << ended.err;
    EXPECT_EQ(List(), Entries(1, 6));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeniedRegistryTest,
    ::testing::Values(
        DeniedCase{"RegQuery", "reg.exe", {"query", kExept}, "ERROR: permission denied: "},
        DeniedCase{"RegAdd", "reg.exe", {"add", kExept, "/v", "7", "/d", "x", "/f"}, "ERROR: permission denied: "},
        DeniedCase{"Start", "list_editor", {"read"}, "Ошибка!!!: Ошибка!Нет доступа к реестру: "},
        DeniedCase{"ServiceStart", "Vorlane.exe", {}, "Ошибка!!!: Ошибка!Нет доступа к реестру: "}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Killed in the middle -----------------------------------------------------------------------

constexpr int kEntries = 3000;
constexpr int kTrials = 40;  // per edit

// An Add or a Delete killed at a random moment leaves the list as it was or as the edit
// leaves it: never an entry twice, never a hole.
TEST_F(RegistryBusyTest, EditKilledAtARandomMomentLeavesTheListBeforeOrAfter) {
    ASSERT_EQ(Run("list_editor", {"seed", std::to_string(kEntries)}).status, 0);
    std::mt19937 random(std::random_device{}());
    // One undisturbed Delete and Add set the windows in which their kills fall.
    Lines list = List();
    const Ended deleted = Run("list_editor", {"delete", list[0], "0"});
    ASSERT_EQ(deleted.status, 0);
    const Ended added = Run("list_editor", {"add", std::to_string(kEntries - 1), "e1.exe"});
    ASSERT_EQ(added.status, 0);
    ASSERT_EQ(Run("list_editor", {"delete", list[0], std::to_string(kEntries - 1)}).status, 0);
    list = List();
    ASSERT_EQ(list, Entries(2, kEntries));

    int before = 0;
    int after = 0;
    int killed = 0;  // while the edit still ran
    for (int trial = 0; trial < 2 * kTrials; ++trial) {
        const bool adding = trial % 2 == 0;
        Lines expected = list;
        const int count = std::stoi(list[0]);
        const std::string name = "added" + std::to_string(trial) + ".exe";
        if (adding) {
            expected.push_back(name);
        } else {
            expected.erase(expected.begin() + 1);
        }
        expected[0] = std::to_string(adding ? count + 1 : count - 1);

        Child editor(device_.windows() / "list_editor",
                     adding ? std::vector<std::string>{"add", std::to_string(count), name}
                            : std::vector<std::string>{"delete", std::to_string(count), "0"},
                     {"VORLANE_DEVICE_ROOT=" + device_.root().string()});
        // The measured run includes the shell that started it: the edit itself ends sooner.
        const double window = (adding ? added : deleted).seconds;
        std::this_thread::sleep_for(std::chrono::duration<double>(
            std::uniform_real_distribution<double>(0, window)(random)));
        if (!editor.WaitFor(0)) ++killed;
        editor.Kill();
        const Lines now = List();
        ASSERT_TRUE(now == list || now == expected) << "trial " << trial << ": " << now.size() - 1 << " entries";
        (now == list ? before : after) += 1;
        list = now;
    }
    // Kills fell both before and after the commit, so both outcomes were seen.
    std::printf("%d trials, %d killed while the edit ran: %d left the list as before, %d as after\n", 2 * kTrials,
                killed, before, after);
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

}  // namespace
