// The installed service on an X display of its own: the report-window closer against a
// window that another program opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/window.h"
#include "tests/device_fixture.h"

extern char** environ;

namespace {

using vorlane_test::Child;
using vorlane_test::RunShell;
using vorlane_test::TempDevice;
using vorlane_test::WaitUntil;

const std::string kVorlane = "HKLM\\SOFTWARE\\Apps\\Vorlane\\";
constexpr const char* kWindowProgram = "/usr/bin/xlogo";

// An Xvfb server that picks a free display itself and names it once it is ready.
class Xvfb {
public:
    Xvfb() {
        std::array<int, 2> pipe{};
        if (::pipe2(pipe.data(), O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char name[] = "Xvfb", displayFd[] = "-displayfd", fd[] = "3", nolisten[] = "-nolisten", tcp[] = "tcp";
        char* argv[] = {name, displayFd, fd, nolisten, tcp, nullptr};
        const bool spawned = ::posix_spawnp(&server_, name, &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        std::string number;
        pollfd ready{pipe[0], POLLIN, 0};
        while (spawned && ::poll(&ready, 1, 10000) == 1) {
            char c = 0;
            if (::read(pipe[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        ::close(pipe[0]);
        if (!spawned) server_ = -1;
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t server_ = -1;
    std::string display_;
};

struct ReportWindow {
    const char* name;
    const char* title;
    bool closed;
};

class X11ServiceOnDisplay : public ::testing::TestWithParam<ReportWindow> {
protected:
    void SetUp() override {
        if (xvfb.Display().empty()) GTEST_SKIP() << "no test display: Xvfb is not installed";
        if (::access(kWindowProgram, X_OK) != 0) GTEST_SKIP() << kWindowProgram << " is not installed";
        // This process looks at the display too; it connects at its first window call.
        ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
        device.InstallProgram("Vorlane.exe");
        device.InstallProgram("reg.exe");
        device.InstallScript("Hibernate.exe", "exit 0");
        for (const char* key : {"Settings", "Memory_Watch", "Exept", "ExeptBack"}) Reg("add '" + kVorlane + key + "' /f");
        ASSERT_EQ(Reg("add '" + kVorlane + "Settings' /v Time /t REG_SZ /d 450 /f"), 0);
    }

    int Reg(const std::string& arguments) const {
        return RunShell("VORLANE_DEVICE_ROOT='" + device.root().string() + "' '" +
                        (device.windows() / "reg.exe").string() + "' " + arguments + " >/dev/null 2>&1");
    }

    std::string DisplayVariable() const { return "DISPLAY=" + xvfb.Display(); }

    Xvfb xvfb;
    TempDevice device;
};

TEST_P(X11ServiceOnDisplay, DestroysExactlyTheReportWindowOfAnyProgram) {
    Child service(device.windows() / "Vorlane.exe", {}, {DisplayVariable()});
    const std::string title = GetParam().title;
    const std::u16string title16(title.begin(), title.end());
    Child window(kWindowProgram, {"-title", title}, {DisplayVariable()});
    ASSERT_TRUE(WaitUntil(10, [&] { return platform::FindWindow(title16).has_value(); }));
    const auto seen = std::chrono::steady_clock::now();

    // The closer looks every 450 ms; a loaded machine is given some more.
    const bool gone = WaitUntil(3, [&] { return !platform::FindWindow(title16).has_value(); });
    EXPECT_EQ(gone, GetParam().closed);
    if (GetParam().closed) {
        EXPECT_LT(std::chrono::steady_clock::now() - seen, std::chrono::milliseconds(2000));
        EXPECT_TRUE(window.WaitFor(5)) << "the program of the window goes on";
    }
    EXPECT_FALSE(service.WaitFor(0)) << "the service ended";
}

INSTANTIATE_TEST_SUITE_P(Titles, X11ServiceOnDisplay,
                         ::testing::Values(ReportWindow{"Report", "Kestrine Hibernate 1.30", true},
                                           ReportWindow{"OtherVersion", "Kestrine Hibernate 1.31", false},
                                           ReportWindow{"OtherCase", "kestrine hibernate 1.30", false}),
                         [](const auto& param) { return param.param.name; });

}  // namespace
