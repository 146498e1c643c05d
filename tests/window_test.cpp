// The installed service on an X display of its own: the report-window closer against a
// window that another program opens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/device_fixture.h"
#include "tests/support/title_watch.h"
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
    // The closer may take the window within milliseconds of its coming: only a watch from
    // the window's creation on is sure to see it.
    const vorlane_test::TitleWatch windows(*xvfb.Display(), GetParam().title);
    ASSERT_TRUE(windows.Watching());
    Child window(kWindowProgram, {"-title", GetParam().title}, {DisplayVariable()});
    ASSERT_TRUE(WaitUntil(10, [&] { return !windows.Sightings().empty(); }));

    // The closer hears of the window as it comes; a loaded machine is given some more.
    const bool gone = WaitUntil(3, [&] { return windows.Sightings().front().gone.has_value(); });
    EXPECT_EQ(gone, GetParam().closed);
    if (GetParam().closed) {
        const auto sighting = windows.Sightings().front();
        EXPECT_LT(*sighting.gone - sighting.shown, std::chrono::milliseconds(2000));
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
