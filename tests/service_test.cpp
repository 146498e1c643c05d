// The installed service with real processes and real time, in a fresh device.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <string>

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

TEST_F(ServiceRun, TerminatesAWatchedProgramInTheBackground) {
    SetValue("Settings", "Time", "450");
    SetValue("ExeptBack", "Index", "2");
    SetValue("ExeptBack", "1", "watched.exe");
    SetValue("ExeptBack", "2", "other.exe");
    InstallRecordingTool("Hibernate.exe");
    Child watched(InstallSleeper("watched.exe"), {"60"});

    Child service(device.windows() / "Vorlane.exe");
    const auto status = watched.WaitFor(14);
    ASSERT_TRUE(status) << "the watched program still runs";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_FALSE(service.WaitFor(0));
}

TEST_F(ServiceRun, MissingToolEndsTheServiceWithTheBoxOnStandardError) {
    SetValue("Settings", "Time", "10");
    const auto status = RunUntilItEnds();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
    const auto text = ReadFile(Errors());
    EXPECT_NE(text.find("Ошибка! - Vorlane"), std::string::npos) << text;
    EXPECT_NE(text.find("Ошибка!!!Файл Windows\\Hebernate.exe не найден.Программа завершена."), std::string::npos) << text;
}

TEST_F(ServiceRun, InvalidPeriodEndsTheServiceWithThePeriodAsExitStatus) {
    SetValue("Settings", "Time", "5400");
    const auto status = RunUntilItEnds();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 5400 % 256);
    EXPECT_EQ(ReadFile(Errors()), "");
    EXPECT_FALSE(HasValue("Memory_Watch", "MemoryTotal"));
}

}  // namespace
