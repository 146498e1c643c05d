// The installed programs, laid out as a package installs them (under usr/lib/vorlane of a
// scratch root), on the per-user device that their first start makes; and device roots
// named by VORLANE_DEVICE_ROOT that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/device_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using vorlane_test::Child;
using vorlane_test::kVorlaneKey;
using vorlane_test::ReadFile;
using vorlane_test::RunShell;
using vorlane_test::ShellQuoted;

constexpr const char* kPrograms[] = {"Vorlane.exe", "Hibernate.exe", "Drowsel.exe", "reg.exe"};

struct Result {
    // Whatever RunShell returns; the tests only compare it with zero.
    int status;
    std::string out;
    std::string err;
};

// A scratch root with the programs installed in it, a home folder and a data folder.
class InstalledPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Installed());
        fs::create_directories(Home());
        for (const char* program : kPrograms) {
            fs::copy_file(vorlane_test::BuildPrograms() / program, Installed() / program);
        }
    }
    fs::path Installed() const { return scratch_ / "usr" / "lib" / "vorlane"; }
    fs::path Home() const { return scratch_ / "home"; }
    // The fixture only names this folder and never creates it. A first start has to make it, and
    // the refused-root test takes its absence as proof that nothing was made.
    fs::path DataHome() const { return scratch_ / "data"; }

    // Runs the installed reg.exe with `environment` ("NAME=value" words) and nothing else of
    // the device's environment.
    Result Reg(const std::string& environment, const std::string& arguments) const {
        const fs::path out = scratch_ / "stdout";
        const fs::path err = scratch_ / "stderr";
        // env removes the two variables before it applies the assignments, so `environment` can
        // set XDG_DATA_HOME again. Both parameters go into the command unquoted, since each may
        // hold several words or none; callers quote the values inside them. Each call overwrites
        // the same two output files, so calls must not overlap.
        const int status = RunShell("env -u VORLANE_DEVICE_ROOT -u XDG_DATA_HOME HOME=" +
                                    ShellQuoted(Home().string()) + " " + environment + " " +
                                    ShellQuoted((Installed() / "reg.exe").string()) + " " + arguments + " >" +
                                    ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string()));
        return {status, ReadFile(out), ReadFile(err)};
    }

    // The subkey name is joined straight to kVorlaneKey, which must therefore end in its
    // separator. The single quotes keep the shell from interpreting the key.
    static std::string TimeQuery() { return "query '" + kVorlaneKey + "Settings' /v Time"; }

    const vorlane_test::TempFolder folder_{"vorlane-installed"};
    // Initialised from folder_, so it has to be declared after it.
    const fs::path& scratch_ = folder_.Path();
};

// symlink_status looks at the link itself, not at what it points to, so a plain copy of the
// program does not pass. The stored target is compared as written: a relative link to the same
// file would fail. A missing path gives false instead of an exception.
bool IsLinkTo(const fs::path& link, const fs::path& target) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(link, error)) && fs::read_symlink(link, error) == target;
}

struct FirstStartCase {
    const char* label;
    bool dataHome;  // XDG_DATA_HOME set, else the device goes below HOME

    // Lets GoogleTest print the label in failure messages instead of the bytes of the struct.
    friend void PrintTo(const FirstStartCase& test, std::ostream* out) { *out << test.label; }
};

class FirstStartTest : public InstalledPrograms, public ::testing::WithParamInterface<FirstStartCase> {
protected:
    std::string Environment() const {
        // Without a data folder nothing is added, and because Reg has removed any inherited
        // XDG_DATA_HOME, the program has only HOME to go by.
        return GetParam().dataHome ? "XDG_DATA_HOME=" + ShellQuoted(DataHome().string()) : "";
    }
    fs::path Device() const {
        return GetParam().dataHome ? DataHome() / "vorlane" : Home() / ".local" / "share" / "vorlane";
    }
};

TEST_P(FirstStartTest, MakesTheUsersDeviceOnceWithItsRegistryAndLinks) {
    // This query is the first start: nothing has made the device yet, so the 15 it must find is a
    // value the new registry came with, not one the test stored.
    const Result first = Reg(Environment(), TimeQuery());
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("REG_SZ    15"), std::string::npos) << first.out;
    for (const char* program : kPrograms) {
        EXPECT_TRUE(IsLinkTo(Device() / "Windows" / program, Installed() / program)) << program;
    }
    EXPECT_FALSE(fs::exists(Device() / "Windows" / "VorlaneCfg.exe")) << "a link to a program not installed";
    EXPECT_TRUE(fs::is_directory(Device() / "Program Files"));
    EXPECT_FALSE(fs::exists(Device() / ".Windows.new"));
    struct stat status {};
    ASSERT_EQ(::stat(Device().c_str(), &status), 0);
    // The mask covers all group and other permissions: mode 0700 gives 0 and passes, while 0750
    // leaves 050 and fails.
    EXPECT_EQ(status.st_mode & 077, 0u) << "other users can reach the device";

    // Made once: a later start keeps what the user stored.
    ASSERT_EQ(Reg(Environment(), "add '" + kVorlaneKey + "Settings' /v Time /d 30 /f").status, 0);
    const Result again = Reg(Environment(), TimeQuery());
    // Had the second or third start built the registry afresh, the value would be 15 again.
    EXPECT_NE(again.out.find("REG_SZ    30"), std::string::npos) << again.out;
    for (const char* key : {"Memory_Watch", "Exept", "ExeptBack"}) {
        EXPECT_EQ(Reg(Environment(), "query '" + kVorlaneKey + key + "'").status, 0) << key;
    }
}

// The label becomes the end of the test's name, as in
// Homes/FirstStartTest.MakesTheUsersDeviceOnceWithItsRegistryAndLinks/WithDataHome, so labels must
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Homes, FirstStartTest,
                         ::testing::Values(FirstStartCase{"WithDataHome", true},
                                           FirstStartCase{"WithoutDataHome", false}),
                         [](const auto& test) { return std::string(test.param.label); });

// Programs that start at the same moment make one device between them: each writes its own
// value into the one registry, and none fails because another made the device first.
TEST_F(InstalledPrograms, ProgramsStartingTogetherMakeTheDeviceOnce) {
    constexpr int kStarts = 8;
    const std::string reg = ShellQuoted((Installed() / "reg.exe").string());
    std::vector<std::unique_ptr<Child>> starts;
    for (int i = 0; i < kStarts; ++i) {
        const std::string command = reg + " add '" + kVorlaneKey + "Settings' /v Writer" + std::to_string(i) +
                                    " /d " + std::to_string(i) + " /f >/dev/null";
        // All programs are started before any is waited for, so that their first starts can
        // overlap. Reg would not do here: it waits for its program to end and sends the output to
        // shared files. The environment entries do not pass through the shell and so are not
        // quoted.
        starts.push_back(std::make_unique<Child>(
            "/bin/sh", std::vector<std::string>{"-c", command},
            std::vector<std::string>{"XDG_DATA_HOME=" + DataHome().string(), "HOME=" + Home().string()}));
    }
    for (int i = 0; i < kStarts; ++i) {
        const auto status = starts[i]->WaitFor(30);
        ASSERT_TRUE(status) << "program " << i << " still runs";
        // The status is in the form of waitpid, so the exit code counts only if the program exited
        // by itself; death by a signal fails too. On Linux an exit code of 1 is printed here as
        // 256.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "program " << i << ": " << *status;
    }
    const std::string environment = "XDG_DATA_HOME=" + ShellQuoted(DataHome().string());
    // A separate value for each program exposes a lost update: if two read the registry and both
    // wrote it back, the later write would drop the other's value. The check waits until all have
    // ended, so no write is still to come.
    for (int i = 0; i < kStarts; ++i) {
        const Result read = Reg(environment, "query '" + kVorlaneKey + "Settings' /v Writer" + std::to_string(i));
        EXPECT_EQ(read.status, 0) << "Writer" << i << " is lost: " << read.err;
    }
    // The initial value must also survive beside the eight written ones.
    EXPECT_NE(Reg(environment, TimeQuery()).out.find("REG_SZ    15"), std::string::npos);
    EXPECT_FALSE(fs::exists(DataHome() / "vorlane" / ".Windows.new"));
}

struct RefusedCase {
    const char* label;
    bool folder;  // the named root exists, without Windows
    // Text that the error output must contain, next to the path of the root.
    const char* reason;

    friend void PrintTo(const RefusedCase& test, std::ostream* out) { *out << test.label; }
};

class RefusedRootTest : public InstalledPrograms, public ::testing::WithParamInterface<RefusedCase> {};

// A mistyped root makes nothing, neither there nor as the user's own device.
TEST_P(RefusedRootTest, SaysWhyAndMakesNothing) {
    const RefusedCase& c = GetParam();
    const fs::path root = scratch_ / "mistyped";
    if (c.folder) fs::create_directory(root);
    // The data folder is named as well, so a program that fell back to the user's own device would
    // create it and be caught by the last check of the loop.
    const std::string environment = "VORLANE_DEVICE_ROOT=" + ShellQuoted(root.string()) +
                                    " XDG_DATA_HOME=" + ShellQuoted(DataHome().string());
    // The installed program and the one in the build folder must refuse alike. Both turns use the
    // same root, and the checks at the end of the first confirm that the second starts from the
    // same state.
    for (const fs::path& program : {Installed() / "reg.exe", vorlane_test::BuildPrograms() / "reg.exe"}) {
        SCOPED_TRACE(program.string());
        const fs::path err = scratch_ / "stderr";
        const int status = RunShell(environment + " " + ShellQuoted(program.string()) + " add '" + kVorlaneKey +
                                    "Settings' /v Time /d 20 /f >/dev/null 2>" + ShellQuoted(err.string()));
        EXPECT_NE(status, 0);
        const std::string message = ReadFile(err);
        EXPECT_NE(message.find(root.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        // The root must be as it was before: a missing one is still missing, and an existing one
        // is still there and, as checked next, empty.
        EXPECT_EQ(fs::exists(root), c.folder);
        if (c.folder) {
            EXPECT_TRUE(fs::is_empty(root));
        }
        EXPECT_FALSE(fs::exists(DataHome()));
    }
}

INSTANTIATE_TEST_SUITE_P(Roots, RefusedRootTest,
                         ::testing::Values(RefusedCase{"Missing", false, "no such folder"},
                                           RefusedCase{"WithoutWindows", true, "it has no Windows folder"}),
                         [](const auto& test) { return std::string(test.param.label); });

}  // namespace
