// The installed service with real processes and real time, in a fresh device.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/device_fixture.h"

namespace {

using vorlane_test::Child;
using vorlane_test::kVorlaneKey;
using vorlane_test::ReadFile;
using vorlane_test::TempDevice;
using vorlane_test::WaitUntil;

class ServiceRun : public ::testing::Test {
protected:
    void SetUp() override { device.InstallService(); }

    void SetValue(const std::string& key, const std::string& name, const std::string& text) const {
        ASSERT_EQ(device.Reg("add '" + kVorlaneKey + key + "' /v " + name + " /t REG_SZ /d '" + text + "' /f"), 0);
    }
    bool HasValue(const std::string& key, const std::string& name) const {
        return device.Reg("query '" + kVorlaneKey + key + "' /v " + name) == 0;
    }

    // A release tool that notes its run, and whether "MemoryTotal" was there, in runs.log,
    // then removes both figures so that the next cycle must write them again.
    void InstallRecordingTool(const std::string& name) const {
        const std::string reg = device.RegCommand();
        const std::string key = kVorlaneKey + "Memory_Watch";
        device.InstallScript(name, "if " + reg + " query '" + key + "' /v MemoryTotal >/dev/null 2>&1; then seen=figure; else seen=none; fi\n" +
                                       reg + " delete '" + key + "' /v MemoryTotal /f >/dev/null 2>&1\n" +
                                       reg + " delete '" + key + "' /v MemoryTotalWas /f >/dev/null 2>&1\n" +
                                       "echo \"" + name + " $seen\" >> '" + Log().string() + "'");
    }
    std::filesystem::path Log() const { return device.root() / "runs.log"; }

    // Runs the service without a display until it ends by itself, within ten seconds, with
    // its standard error in Errors(); its wait status, none when it still runs.
    std::optional<int> RunUntilItEnds() const {
        Child service(device.windows() / "Vorlane.exe", {}, {"DISPLAY="}, Errors());
        return service.WaitFor(10);
    }
    std::filesystem::path Errors() const { return device.root() / "stderr.txt"; }

    // A long-running program under the given name.
    std::filesystem::path InstallSleeper(const std::string& name) const {
        std::filesystem::copy_file("/bin/sleep", device.windows() / name);
        return device.windows() / name;
    }

    TempDevice device;
};

TEST_F(ServiceRun, CyclesWithBothFiguresAndPicksTheToolByTheExceptionsList) {
    SetValue("Settings", "Time", "10");
    SetValue("Exept", "Index", "1");
    SetValue("Exept", "1", "listed.exe");
    InstallRecordingTool("Hibernate.exe");
    InstallRecordingTool("Drowsel.exe");
    const auto listed = InstallSleeper("listed.exe");

    Child service(device.windows() / "Vorlane.exe");
    ASSERT_TRUE(WaitUntil(15, [&] { return ReadFile(Log()) == "Hibernate.exe figure\n"; })) << ReadFile(Log());
    Child program(listed, {"60"});
    ASSERT_TRUE(WaitUntil(30, [&] { return ReadFile(Log()).size() > 21; })) << ReadFile(Log());
    EXPECT_EQ(ReadFile(Log()), "Hibernate.exe figure\nDrowsel.exe figure\n");
    EXPECT_TRUE(WaitUntil(5, [&] { return HasValue("Memory_Watch", "MemoryTotalWas"); }));
    EXPECT_FALSE(service.WaitFor(0)) << "the service ended by itself";
}

// A "#!" script is watched by its own file name, in full, though its interpreter runs it.
TEST_F(ServiceRun, TerminatesAWatchedProgramInTheBackground) {
    const std::string scriptName = "a watched script of some length.sh";
    SetValue("Settings", "Time", "450");
    SetValue("ExeptBack", "Index", "3");
    SetValue("ExeptBack", "1", "watched.exe");
    SetValue("ExeptBack", "2", "other.exe");
    SetValue("ExeptBack", "3", scriptName);
    InstallRecordingTool("Hibernate.exe");
    Child watched(InstallSleeper("watched.exe"), {"60"});
    const auto script = device.windows() / scriptName;
    { std::ofstream(script) << "#!/bin/sh\nkill -STOP $$\n"; }  // stays as it was started
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    Child watchedScript(script);

    Child service(device.windows() / "Vorlane.exe");
    for (Child* program : {&watched, &watchedScript}) {
        const auto status = program->WaitFor(14);
        ASSERT_TRUE(status) << "a watched program still runs";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    }
    EXPECT_FALSE(service.WaitFor(0));
}

// Every way the service ends, and the wait status that each leaves.
struct ServiceEnd {
    const char* label;
    std::optional<std::string> time;  // "Time" in Settings; none: absent, or no Settings subkey
    bool settingsKey = true;
    bool pageoutTool = false;  // a page-out tool that ends at once
    bool stopped = false;      // ended from outside, as the configuration program ends it
    const char* status;        // as Describe gives it
    bool figureRecorded;       // "MemoryTotal" was written
    const char* message;       // a line that the service wrote to standard error

    friend void PrintTo(const ServiceEnd& end, std::ostream* out) { *out << end.label; }
};

class ServiceEndTest : public ServiceRun, public ::testing::WithParamInterface<ServiceEnd> {
protected:
    static std::string Describe(int status) {
        if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "other";
    }

    // What the configuration program's Stop does to the service, to this one alone.
    static bool Terminate(int pid) {
        auto snapshot = platform::CreateToolhelp32Snapshot();
        platform::ProcessEntry entry;
        for (bool more = snapshot && platform::Process32First(*snapshot, entry); more;
             more = platform::Process32Next(*snapshot, entry)) {
            if (entry.th32ProcessID != static_cast<std::uint32_t>(pid)) continue;
            auto process = platform::OpenProcess(entry);
            return process && platform::TerminateProcess(*process, 0);
        }
        return false;
    }

    std::optional<int> Run() const {
        if (!GetParam().stopped) return RunUntilItEnds();
        Child service(device.windows() / "Vorlane.exe", {}, {"DISPLAY="}, Errors());
        // Sleeping its period after the first cycle.
        if (!WaitUntil(10, [&] { return HasValue("Memory_Watch", "MemoryTotalWas"); })) return std::nullopt;
        if (!Terminate(service.pid())) return std::nullopt;
        return service.WaitFor(10);
    }
};

TEST_P(ServiceEndTest, EndsWithTheStatusOfItsEnd) {
    const auto& end = GetParam();
    if (!end.settingsKey) {
        ASSERT_EQ(device.Reg("delete '" + kVorlaneKey + "Settings' /f"), 0);
    }
    if (end.time) SetValue("Settings", "Time", *end.time);
    if (end.pageoutTool) device.InstallScript("Hibernate.exe", "exit 0");

    const auto status = Run();
    ASSERT_TRUE(status) << "the service did not end";
    EXPECT_EQ(Describe(*status), end.status);
    EXPECT_EQ(HasValue("Memory_Watch", "MemoryTotal"), end.figureRecorded);
    const auto errors = ReadFile(Errors());
    EXPECT_NE(errors.find(end.message), std::string::npos) << errors;
}

constexpr const char* kRejected = "exit 78";  // EX_CONFIG, and no other end's
constexpr const char* kRejectedZero = "Vorlane: the period of 0 s is outside 10..5399 s: ending";
constexpr const char* kStarted = "Vorlane: started on the device in ";
constexpr const char* kMissingTool =
    "Ошибка! - Vorlane: Ошибка!!!Файл Windows\\Hebernate.exe не найден.Программа завершена.";
constexpr const char* kMissingKey = "Ошибка!!!: Ошибка!Не найден RegKey!Программа завершена.";

INSTANTIATE_TEST_SUITE_P(
    Ends, ServiceEndTest,
    ::testing::Values(
        ServiceEnd{"PeriodZero", "0", true, false, false, kRejected, false, kRejectedZero},
        ServiceEnd{"PeriodEmpty", "", true, false, false, kRejected, false, kRejectedZero},
        ServiceEnd{"PeriodHexadecimal", "0x10", true, false, false, kRejected, false, kRejectedZero},
        ServiceEnd{"PeriodAbsent", std::nullopt, true, false, false, kRejected, false, kRejectedZero},
        ServiceEnd{"PeriodAMultipleOf256", "5632", true, false, false, kRejected, false,
                   "Vorlane: the period of 5632 s is outside 10..5399 s: ending"},
        ServiceEnd{"PeriodMinus256", "-256", true, false, false, kRejected, false,
                   "Vorlane: the period of -256 s is outside 10..5399 s: ending"},
        ServiceEnd{"PeriodNine", "9", true, false, false, kRejected, false, "Vorlane: the period of 9 s is outside 10..5399 s: ending"},
        ServiceEnd{"Period5400", "5400", true, false, false, kRejected, false,
                   "Vorlane: the period of 5400 s is outside 10..5399 s: ending"},
        ServiceEnd{"PeriodNotANumber", "abc", true, false, false, kRejected, false, kRejectedZero},
        ServiceEnd{"NoSettingsSubkey", std::nullopt, false, false, false, kRejected, false, kMissingKey},
        ServiceEnd{"ToolMissing", "10", true, false, false, "exit 1", true, kMissingTool},
        ServiceEnd{"Stopped", "450", true, true, true, "signal 9", true, kStarted}),
    [](const auto& param) { return std::string(param.param.label); });

// --- What the service says ---------------------------------------------------------------------

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The line with each run of digits as "N".
std::string Numbered(const std::string& line) {
    std::string numbered;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (!digit) {
            numbered.push_back(line[i]);
        } else if (i == 0 || std::isdigit(static_cast<unsigned char>(line[i - 1])) == 0) {
            numbered.push_back('N');
        }
    }
    return numbered;
}

// A service with a 10 s period that watches a running program: by 14 s it has cycled twice
// and terminated the program.
class ServiceSays : public ServiceRun {
protected:
    void SetUp() override {
        ServiceRun::SetUp();
        SetValue("Settings", "Time", "10");
        SetValue("ExeptBack", "Index", "1");
        SetValue("ExeptBack", "1", WatchedName());
        InstallRecordingTool("Hibernate.exe");
        watched.emplace(InstallSleeper(WatchedName()), std::vector<std::string>{"60"});
    }

    // The process table is the machine's: a name of this test's own.
    static std::string WatchedName() { return "watched-" + std::to_string(::getpid()) + ".exe"; }

    // Both cycles run and the watched program is terminated, and the service goes on.
    void ExpectItWorks(Child& service) {
        const auto status = watched->WaitFor(15);
        ASSERT_TRUE(status) << "the watched program still runs; the service "
                            << (service.WaitFor(0) ? "has ended" : "runs");
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        EXPECT_TRUE(WaitUntil(15, [&] { return Lines(ReadFile(Log())).size() >= 2; })) << ReadFile(Log());
        EXPECT_TRUE(WaitUntil(5, [&] { return HasValue("Memory_Watch", "MemoryTotalWas"); }));
        EXPECT_FALSE(service.WaitFor(0)) << "the service ended";
    }

    std::optional<Child> watched;
};

TEST_F(ServiceSays, ItsStartEachCycleAndEachProgramItsWatcherTerminates) {
    // Whatever the locale, the lines are English.
    Child service(device.windows() / "Vorlane.exe", {}, {"DISPLAY=", "LC_ALL=ru_RU.UTF-8", "LANG=ru_RU.UTF-8"},
                  Errors());
    ExpectItWorks(service);
    const std::string pid = std::to_string(watched->pid());
    ASSERT_TRUE(WaitUntil(5, [&] { return Lines(ReadFile(Errors())).size() >= 4; })) << ReadFile(Errors());
    const auto lines = Lines(ReadFile(Errors()));
    const auto isCycle = [](const std::string& line) {
        return Numbered(line) == "Vorlane: ran \\Windows\\Hibernate.exe: free memory N KB before, N KB after";
    };
    const std::string terminated =
        "Vorlane: terminated " + WatchedName() + " (pid " + pid + "), which did not own the foreground window";
    EXPECT_EQ(lines.at(0), "Vorlane: started on the device in " + std::filesystem::canonical(device.root()).string() +
                               ": period 10 s, 0 exceptions, 1 watched program");
    EXPECT_TRUE(isCycle(lines.at(1))) << lines.at(1);
    // The second cycle and the watcher's pass come at about the same time, in either order.
    const std::set<std::string> later(lines.begin() + 2, lines.begin() + 4);
    EXPECT_EQ(later.count(terminated), 1u) << ReadFile(Errors());
    EXPECT_EQ(std::count_if(later.begin(), later.end(), isCycle), 1) << ReadFile(Errors());
}

// Where the service's standard error goes when nothing can be written there.
struct BrokenOutput {
    const char* label;
    std::function<int()> open;  // the descriptor for the service's standard error; negative: none
};

class ServiceSaysNothing : public ServiceSays, public ::testing::WithParamInterface<BrokenOutput> {};

TEST_P(ServiceSaysNothing, WhereNothingCanBeWrittenAndGoesOn) {
    const int output = GetParam().open();
    Child service(device.windows() / "Vorlane.exe", output, {"DISPLAY="});
    if (output >= 0) ::close(output);
    ExpectItWorks(service);
    // The registry, which the service opened after its start, took no line.
    EXPECT_EQ(device.Reg("query '" + kVorlaneKey + "Settings' /v Time"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ServiceSaysNothing,
    ::testing::Values(BrokenOutput{"Closed", [] { return -1; }},
                      // Its reader has gone: a write raises SIGPIPE.
                      BrokenOutput{"PipeWithoutReader",
                                   [] {
                                       int ends[2] = {-1, -1};
                                       if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
                                       ::close(ends[0]);
                                       return ends[1];
                                   }},
                      BrokenOutput{"FullDisk", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
