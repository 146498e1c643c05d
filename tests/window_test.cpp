// The installed service on an X display of its own: the report-window closer against a
// window that another program opens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/window.h"
#include "tests/device_fixture.h"
#include "tests/support/xvfb.h"

namespace {

using vorlane_test::Child;
using vorlane_test::kVorlaneKey;
using vorlane_test::TempDevice;
using vorlane_test::WaitUntil;

constexpr const char* kWindowProgram = "/usr/bin/xlogo";

struct ReportWindow {
    const char* name;
    const char* title;
    bool closed;
};

class X11ServiceOnDisplay : public ::testing::TestWithParam<ReportWindow> {
protected:
    void SetUp() override {
        if (!xvfb.Display()) GTEST_SKIP() << "no test display: Xvfb is not installed";
        if (::access(kWindowProgram, X_OK) != 0) GTEST_SKIP() << kWindowProgram << " is not installed";
        // This process looks at the display too; it connects at its first window call.
        ::setenv("DISPLAY", xvfb.Display()->c_str(), 1);
        device.InstallService();
        device.InstallScript("Hibernate.exe", "exit 0");
        ASSERT_EQ(device.Reg("add '" + kVorlaneKey + "Settings' /v Time /t REG_SZ /d 450 /f"), 0);
    }

    std::string DisplayVariable() const { return "DISPLAY=" + xvfb.Display().value_or(""); }

    vorlane_test::Xvfb xvfb;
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
