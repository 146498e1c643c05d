// The configuration program end to end on an X display of its own: its window driven with
// xdotool as a user drives it and its pixels read back, the real service started and stopped
// from it, and the figures of the Monitoring page read through the accessibility bus when
// there is one. Real processes and real time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/device_fixture.h"
#include "tests/registry_holder.h"
#include "tests/support/title_watch.h"
#include "tests/support/xcb_calls.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using vorlane_test::Child;
using vorlane_test::Reply;
using vorlane_test::RunShell;
using vorlane_test::TempDevice;
using vorlane_test::TitleWatch;
using vorlane_test::WaitUntil;

constexpr const char* kConfigTitle = "Vorlane Config";
constexpr const char* kSavedTitle = "Vorlane";
constexpr const char* kErrorTitle = "Ошибка";
constexpr const char* kStoreBoxTitle = "Ошибка!!!";
constexpr const char* kPython = "/usr/bin/python3";
constexpr int kFormWidth = 240;
constexpr int kFormHeight = 320;
constexpr int kCaptionHeight = 26;
constexpr int kMonitoringTab = 3;

// A rectangle of the top-level window's pixels.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator<(const Box& a, const Box& b) {
        return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
    }
};

// units * base / divisor, rounded half up, for the template's non-negative units.
constexpr int Scale(int units, int base, int divisor) { return (2 * units * base + divisor) / (2 * divisor); }

// Where a control of the template stands: its dialog units at the fixed base units (6 × 13
// pixels, each edge rounded), in the client area below the caption strip.
constexpr Box ControlBox(int x, int y, int width, int height) {
    const int left = Scale(x, 6, 4);
    const int top = Scale(y, 13, 8);
    return {left, kCaptionHeight + top, Scale(x + width, 6, 4) - left, Scale(y + height, 13, 8) - top};
}

constexpr Box kPeriodEdit = ControlBox(9, 47, 36, 15);
constexpr Box kApplyButton = ControlBox(95, 46, 55, 16);
constexpr Box kStartButton = ControlBox(5, 98, 71, 19);
constexpr Box kStopButton = ControlBox(5, 121, 71, 18);
constexpr Box kTabs = ControlBox(0, 152, 161, 13);
constexpr Box kAllApplications = ControlBox(0, 2, 161, 70);
constexpr Box kAddButton = ControlBox(0, 72, 41, 16);  // on either list page
constexpr Box kRefreshButton = ControlBox(85, 72, 74, 16);
constexpr Box kProcesses = ControlBox(1, 2, 160, 70);
// Memory before, after and freed.
constexpr std::array<Box, 3> kFigures = {ControlBox(3, 60, 44, 10), ControlBox(76, 60, 44, 12),
                                         ControlBox(3, 105, 44, 12)};
constexpr Box kIndicator = {155, kCaptionHeight + 160, 48, 48};
constexpr Box kClient = {0, kCaptionHeight, kFormWidth, kFormHeight - 2 * kCaptionHeight};

// Blue, green and red of each pixel, row by row.
using Picture = std::vector<std::uint8_t>;
using Figures = std::array<std::string, 3>;

// The platform keeps one connection for the process's life, so the tests of one run share
// a display, started with the first of them.
const std::optional<std::string>& TestDisplay() {
    static const vorlane_test::Xvfb xvfb;
    return xvfb.Display();
}

// Which icon the indicator square shows: the stopped one is a red disc, the running one a
// green disc; each fills about half of the square, and the other colour is absent.
std::string Light(const Picture& picture) {
    int red = 0;
    int green = 0;
    for (std::size_t i = 0; i + 2 < picture.size(); i += 3) {
        const int b = picture[i];
        const int g = picture[i + 1];
        const int r = picture[i + 2];
        red += r > g + 40 && r > b + 40 ? 1 : 0;
        green += g > r + 40 && g > b + 40 ? 1 : 0;
    }
    constexpr int kMostly = 600;
    constexpr int kHardlyAny = 50;
    if (red >= kMostly && green <= kHardlyAny) return "stopped";
    if (green >= kMostly && red <= kHardlyAny) return "running";
    return "unclear (red " + std::to_string(red) + ", green " + std::to_string(green) + ")";
}

// A picture that could be taken and differs from `before`.
bool Changed(const Picture& now, const Picture& before) { return !now.empty() && now != before; }

// The processes whose program is `program`.
std::vector<int> ProcessesOf(const fs::path& program) {
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(entry.path() / "exe", error) == program) found.push_back(std::stoi(name));
    }
    return found;
}

// Whether a "Vorlane.exe" of any device runs on the machine; zombies are not processes.
bool AnyServiceOnMachine() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string stat = vorlane_test::ReadFile(entry.path() / "stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(") ");
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) continue;
        if (stat.substr(open + 1, close - open - 1) == "Vorlane.exe" && stat[close + 2] != 'Z') return true;
    }
    return false;
}

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), out)) > 0;) text.append(buffer.data(), n);
        ::pclose(out);
    }
    return text;
}

// Why the labels' texts cannot be read here; none when they can.
std::optional<std::string> NoAccessibility() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0') return "no session bus (DBUS_SESSION_BUS_ADDRESS is unset)";
    if (RunShell(std::string(kPython) + " -c 'import pyatspi' 2>/dev/null") != 0) return "pyatspi is not installed";
    return std::nullopt;
}

// The texts of the labels that the window of `pid` shows, by their places; empty while the
// window is not on the accessibility bus.
std::map<Box, std::string> AccessibleLabels(int pid) {
    std::istringstream lines(Output("timeout 10 " + std::string(kPython) + " '" VORLANE_SOURCE_DIR
                                    "/tests/accessible_labels.py' " + std::to_string(pid) + " '" + kConfigTitle +
                                    "' 2>/dev/null"));
    std::map<Box, std::string> labels;
    Box place;
    std::string text;
    while (lines >> place.x >> place.y >> place.width >> place.height && std::getline(lines >> std::ws, text)) {
        labels[place] = text;
    }
    return labels;
}

// A device with every program of the system, on the test's display, and the program's window
// seen through a connection of the test's own.
class ConfigOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestDisplay()) GTEST_SKIP() << "no test display: Xvfb is not installed";
        if (!fs::exists(vorlane_test::BuildPrograms() / "VorlaneCfg.exe")) {
            GTEST_SKIP() << "no configuration program: Qt 6 was not found";
        }
        if (RunShell("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
        ::setenv("DISPLAY", TestDisplay()->c_str(), 1);
        for (const char* program : {"VorlaneCfg.exe", "Hibernate.exe", "Drowsel.exe", "libvorlane_qtbox.so"}) {
            device.InstallProgram(program);
        }
        device.InstallService();
        device.InstallCatalogues();
        SetValue("Settings", "Time", "15");
        x = xcb_connect(TestDisplay()->c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(x), 0);
    }

    void TearDown() override {
        // The program starts the service as its own child, which outlives it.
        for (const int pid : ProcessesOf(Service())) ::kill(pid, SIGKILL);
        if (x != nullptr) xcb_disconnect(x);
    }

    fs::path Service() const { return device.windows() / "Vorlane.exe"; }
    fs::path Config() const { return device.windows() / "VorlaneCfg.exe"; }
    fs::path ConfigErrors() const { return device.root() / "config.err"; }
    // A bounded device keeps the service's figures short and the machine's memory its own;
    // Qt offers the window to the accessibility bus unasked.
    static std::vector<std::string> ConfigEnvironment() {
        return {"VORLANE_DEVICE_MEMORY=256M", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    }

    void SetValue(const std::string& key, const std::string& name, const std::string& text) const {
        ASSERT_EQ(device.Reg("add '" + vorlane_test::kVorlaneKey + key + "' /v '" + name + "' /t REG_SZ /d '" + text +
                             "' /f"),
                  0);
    }
    // What reg.exe reads in the value; empty when it is not there.
    std::string Value(const std::string& key, const std::string& name) const {
        std::istringstream lines(Output(device.RegCommand() + " query '" + vorlane_test::kVorlaneKey + key + "' /v '" +
                                        name + "' 2>/dev/null"));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string valueName, type, data;
            if (fields >> valueName >> type && valueName == name && type == "REG_SZ" &&
                std::getline(fields >> std::ws, data)) {
                return data;
            }
        }
        return {};
    }

    // The viewable top-level windows titled `title`.
    std::vector<xcb_window_t> Windows(const std::string& title) const { return vorlane_test::ShownWindows(x, title); }

    std::optional<xcb_window_t> WaitForWindow(const std::string& title) const {
        std::vector<xcb_window_t> found;
        WaitUntil(10, [&] { return !(found = Windows(title)).empty(); });
        if (found.empty()) return std::nullopt;
        return found.front();
    }

    // The pixels of `box`, for a window in 24-bit colour (Xvfb's screen here), whose pixels
    // come as 32-bit words of blue, green, red and padding.
    Picture Grab(xcb_window_t window, const Box& box) const {
        const Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            x,
            xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(box.x),
                          static_cast<std::int16_t>(box.y), static_cast<std::uint16_t>(box.width),
                          static_cast<std::uint16_t>(box.height), ~0u),
            nullptr));
        const auto pixels = static_cast<std::size_t>(box.width * box.height);
        if (!image || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) != 4 * pixels) return {};
        const std::uint8_t* data = xcb_get_image_data(image.get());
        Picture picture;
        for (std::size_t i = 0; i < pixels; ++i) picture.insert(picture.end(), data + 4 * i, data + 4 * i + 3);
        return picture;
    }

    std::array<Picture, 3> FigurePictures(xcb_window_t window) const {
        return {Grab(window, kFigures[0]), Grab(window, kFigures[1]), Grab(window, kFigures[2])};
    }

    bool IndicatorShows(xcb_window_t window, const std::string& light) const {
        return WaitUntil(5, [&] { return Light(Grab(window, kIndicator)) == light; });
    }

    static bool Xdotool(const std::string& arguments) {
        return RunShell("xdotool " + arguments + " >/dev/null 2>&1") == 0;
    }

    static bool Click(xcb_window_t window, const Box& box) {
        return Xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(box.x + box.width / 2) +
                       " " + std::to_string(box.y + box.height / 2) + " click 1");
    }

    // The tab row is wider than the window, so the later tabs start out of view: the wheel
    // over the row goes from tab to tab wherever they stand.
    static bool NextPages(xcb_window_t window, int count) { return TurnPages(window, count, 5); }
    static bool PreviousPages(xcb_window_t window, int count) { return TurnPages(window, count, 4); }
    static bool TurnPages(xcb_window_t window, int count, int wheel) {
        return Xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(kTabs.x + 60) + " " +
                       std::to_string(kTabs.y + kTabs.height / 2) + " click --repeat " + std::to_string(count) + " " +
                       std::to_string(wheel));
    }

    std::string Trace() const { return "the program's standard error:\n" + vorlane_test::ReadFile(ConfigErrors()); }

    TempDevice device;
    xcb_connection_t* x = nullptr;
};

TEST_F(ConfigOnDisplay, OpensItsWindowInTheDeviceForm) {
    Child config(Config(), {}, ConfigEnvironment(), ConfigErrors());
    const auto window = WaitForWindow(kConfigTitle);
    ASSERT_TRUE(window) << "no window titled \"" << kConfigTitle << "\"\n" << Trace();
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x, xcb_get_geometry(x, *window), nullptr));
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, kFormWidth);
    EXPECT_EQ(geometry->height, kFormHeight);
    EXPECT_EQ(Windows(kConfigTitle).size(), 1u);
}

// The screen turned to landscape: the window is given 320 × 240. Every pixel of the client
// area right of the controls is the light background, and the strips span the new width.
TEST_F(ConfigOnDisplay, ARotatedScreensSizeIsPaintedOutToItsEdges) {
    constexpr int kWide = 320;
    constexpr int kLow = 240;
    constexpr int kControlsRight = 243;  // the widest controls end at 161 dialog units
    Child config(Config(), {}, ConfigEnvironment(), ConfigErrors());
    const auto window = WaitForWindow(kConfigTitle);
    ASSERT_TRUE(window) << Trace();
    ASSERT_TRUE(Xdotool("windowsize " + std::to_string(*window) + " " + std::to_string(kWide) + " " +
                        std::to_string(kLow)));
    const Box right = {kControlsRight, kCaptionHeight, kWide - kControlsRight, kLow - 2 * kCaptionHeight};
    const auto light = [](const Picture& picture) {
        for (std::size_t i = 0; i + 2 < picture.size(); i += 3) {
            if (picture[i] != 230 || picture[i + 1] != 230 || picture[i + 2] != 230) return false;
        }
        return !picture.empty();
    };
    EXPECT_TRUE(WaitUntil(5, [&] { return light(Grab(*window, right)); })) << "the new area is not painted";
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x, xcb_get_geometry(x, *window), nullptr));
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, kWide);
    EXPECT_EQ(geometry->height, kLow);
    // Each strip's far end is coloured as its near end.
    for (const int y : {0, kLow - 1}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(Grab(*window, {kWide - 1, y, 1, 1}), Grab(*window, {0, y, 1, 1}));
    }
    EXPECT_NE(Grab(*window, {kWide - 1, 0, 1, 1}), Grab(*window, {kWide - 1, kCaptionHeight, 1, 1}));
}

TEST_F(ConfigOnDisplay, ASecondCopyEndsAtOnceAndTheFirstStays) {
    const TitleWatch windows(*TestDisplay(), kConfigTitle);
    ASSERT_TRUE(windows.Watching());
    Child first(Config(), {}, ConfigEnvironment(), ConfigErrors());
    ASSERT_TRUE(WaitForWindow(kConfigTitle)) << Trace();

    Child second(Config(), {}, ConfigEnvironment(), device.root() / "second.err");
    const auto status = second.WaitFor(15);
    ASSERT_TRUE(status) << "the second copy still runs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_FALSE(first.WaitFor(0)) << "the first copy ended";
    EXPECT_EQ(Windows(kConfigTitle).size(), 1u) << "the first copy's window is gone";
    EXPECT_EQ(windows.Sightings().size(), 1u) << "the second copy made a window";
}

// The boxes the start's reads show, each dismissed in turn, before the window opens: one per
// read of a missing key ("Time" and the two counts; no entry of an empty list is read), one
// for a registry that another program holds exclusively (and no read after it), none under
// another program's write lock.
struct StartBoxesCase {
    const char* label;
    bool keys;
    std::optional<vorlane_test::Hold> hold;
    std::size_t boxes;
};

void PrintTo(const StartBoxesCase& test, std::ostream* out) { *out << test.label; }

class ConfigStartBoxes : public ConfigOnDisplay, public ::testing::WithParamInterface<StartBoxesCase> {};

TEST_P(ConfigStartBoxes, OpensAfterTheBoxesOfItsReads) {
    const StartBoxesCase& c = GetParam();
    const TitleWatch boxes(*TestDisplay(), kStoreBoxTitle);
    ASSERT_TRUE(boxes.Watching());
    if (!c.keys) {
        ASSERT_EQ(device.Reg("delete 'HKLM\\SOFTWARE\\Apps\\Vorlane' /f"), 0);
    }
    std::optional<vorlane_test::RegistryHolder> holder;
    if (c.hold) holder.emplace(device.windows() / "registry.db", *c.hold);
    Child config(Config(), {}, ConfigEnvironment(), ConfigErrors());
    for (std::size_t shown = 0; shown < c.boxes; ++shown) {
        const auto box = WaitForWindow(kStoreBoxTitle);
        ASSERT_TRUE(box) << "box " << shown + 1 << " did not come\n" << Trace();
        ASSERT_TRUE(Xdotool("windowfocus --sync " + std::to_string(*box) + " key Return"));
        ASSERT_TRUE(WaitUntil(5, [&] {
            const auto open = Windows(kStoreBoxTitle);
            return std::find(open.begin(), open.end(), *box) == open.end();
        })) << "the box stays";
    }
    ASSERT_TRUE(WaitForWindow(kConfigTitle)) << "no window titled \"" << kConfigTitle << "\"\n" << Trace();
    holder.reset();
    EXPECT_EQ(boxes.Sightings().size(), c.boxes);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigStartBoxes,
                         ::testing::Values(StartBoxesCase{"NoKeys", false, std::nullopt, 3},
                                           StartBoxesCase{"ExclusivelyHeld", true, vorlane_test::Hold::Exclusive, 1},
                                           StartBoxesCase{"WriteLocked", true, vorlane_test::Hold::Write, 0}),
                         [](const auto& row) { return std::string(row.param.label); });
// --- The dialog's boxes --------------------------------------------------------------------

using vorlane_test::AreaOf;

struct Rejection {
    const char* name;
    const char* typed;                // into the period before Apply
    const char* language;             // LANGUAGE of the program
    std::vector<std::string> titles;  // the boxes, one after the other
};

void PrintTo(const Rejection& rejection, std::ostream* out) { *out << rejection.name; }

class ConfigBoxesOnDisplay : public ConfigOnDisplay, public ::testing::WithParamInterface<Rejection> {};

// A period that Apply rejects shows its boxes without touching the service.
TEST_P(ConfigBoxesOnDisplay, LieCentredOnTheDialogWithinTheDevicesWidthAndOnTheScreen) {
    std::vector<std::string> environment = ConfigEnvironment();
    environment.push_back(std::string("LANGUAGE=") + GetParam().language);
    Child config(Config(), {}, environment, ConfigErrors());
    const auto window = WaitForWindow(kConfigTitle);
    ASSERT_TRUE(window) << "no window titled \"" << kConfigTitle << "\"\n" << Trace();
    const auto dialog = AreaOf(x, *window);
    const auto screen = AreaOf(x, vorlane_test::RootOf(x));
    ASSERT_TRUE(dialog && screen);

    ASSERT_TRUE(Click(*window, kPeriodEdit));
    ASSERT_TRUE(Xdotool(std::string("key ctrl+a type ") + GetParam().typed));
    ASSERT_TRUE(Click(*window, kApplyButton));
    for (const std::string& title : GetParam().titles) {
        SCOPED_TRACE(title);
        const auto box = WaitForWindow(title);
        ASSERT_TRUE(box) << "no box\n" << Trace();
        const auto area = AreaOf(x, *box);
        ASSERT_TRUE(area);
        EXPECT_LE(area->width, kFormWidth);
        EXPECT_GE(area->x, 0);
        EXPECT_GE(area->y, 0);
        EXPECT_LE(area->x + area->width, screen->width);
        EXPECT_LE(area->y + area->height, screen->height);
        EXPECT_NEAR(area->x + area->width / 2, dialog->x + dialog->width / 2, 1);
        EXPECT_NEAR(area->y + area->height / 2, dialog->y + dialog->height / 2, 1);
        ASSERT_TRUE(Xdotool("windowfocus --sync " + std::to_string(*box) + " key Return"));
        EXPECT_TRUE(WaitUntil(5, [&] { return Windows(title).empty(); })) << "the box stays";
    }
    EXPECT_FALSE(config.WaitFor(0)) << "the program ended";
}

INSTANTIATE_TEST_SUITE_P(
    Periods, ConfigBoxesOnDisplay,
    ::testing::Values(Rejection{"OutsideTheServicesRange", "451", "ru", {kErrorTitle}},
                      Rejection{"OutsideTheFrameworksRange", "5", "ru", {"VorlaneCfg", kErrorTitle}},
                      Rejection{"OutsideTheServicesRangeInEnglish", "451", "en", {"Error"}},
                      Rejection{"OutsideTheFrameworksRangeInEnglish", "1000", "en", {"VorlaneCfg", "Error"}}),
    [](const auto& row) { return row.param.name; });

// Cases that start the service. The program's indicator and its buttons count only its
// own device's service, so other devices' services may run meanwhile.
class ConfigServiceOnDisplay : public ConfigOnDisplay {};

TEST_F(ConfigServiceOnDisplay, ApplyStoresTheTypedPeriodAndStartsTheService) {
    const TitleWatch saved(*TestDisplay(), kSavedTitle);
    const TitleWatch errors(*TestDisplay(), kErrorTitle);
    ASSERT_TRUE(saved.Watching() && errors.Watching());
    Child config(Config(), {}, ConfigEnvironment(), ConfigErrors());
    const auto window = WaitForWindow(kConfigTitle);
    ASSERT_TRUE(window) << Trace();

    ASSERT_TRUE(Click(*window, kPeriodEdit));
    ASSERT_TRUE(Xdotool("key ctrl+a type 20"));
    ASSERT_TRUE(Click(*window, kApplyButton));

    ASSERT_TRUE(WaitUntil(10, [&] { return !ProcessesOf(Service()).empty(); })) << "no service started\n" << Trace();
    EXPECT_EQ(Value("Settings", "Time"), "20");
    const auto box = WaitForWindow(kSavedTitle);
    ASSERT_TRUE(box) << "no box \"" << kSavedTitle << "\"\n" << Trace();
    ASSERT_TRUE(Xdotool("windowfocus --sync " + std::to_string(*box) + " key Return"));
    EXPECT_TRUE(WaitUntil(5, [&] { return Windows(kSavedTitle).empty(); })) << "the box stays";
    EXPECT_EQ(saved.Sightings().size(), 1u);
    EXPECT_TRUE(errors.Sightings().empty()) << "an error box came";
    EXPECT_EQ(ProcessesOf(Service()).size(), 1u);
    EXPECT_FALSE(config.WaitFor(0)) << "the program ended";
}

TEST_F(ConfigServiceOnDisplay, IndicatorFollowsTheServiceThatTheButtonsStartAndStop) {
    struct Step {
        const char* button;
        Box place;
        bool running;
        const char* light;
    };
    constexpr std::array<Step, 2> kSteps = {{{"Запустить службу", kStartButton, true, "running"},
                                             {"Остановить службу", kStopButton, false, "stopped"}}};
    const TitleWatch errors(*TestDisplay(), kErrorTitle);
    ASSERT_TRUE(errors.Watching());
    Child config(Config(), {}, ConfigEnvironment(), ConfigErrors());
    const auto window = WaitForWindow(kConfigTitle);
    ASSERT_TRUE(window) << Trace();
    ASSERT_TRUE(IndicatorShows(*window, "stopped")) << Light(Grab(*window, kIndicator));

    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.button);
        ASSERT_TRUE(Click(*window, step.place));
        ASSERT_TRUE(WaitUntil(10, [&] { return ProcessesOf(Service()).empty() != step.running; }))
            << "the service did not " << (step.running ? "start" : "stop") << "\n" << Trace();
        EXPECT_TRUE(IndicatorShows(*window, step.light)) << Light(Grab(*window, kIndicator));
    }
    EXPECT_TRUE(errors.Sightings().empty()) << "an error box came";
}

// Two devices on one machine, each with its service, and programs named "Vorlane.exe"
// that are no device's service: another user's, and one of this user in this device's
// root but outside its Windows folder. The dialog of one device sees, stops and starts only
// its own service; the other device's runs on throughout.
TEST_F(ConfigServiceOnDisplay, ButtonsAndIndicatorTouchOnlyThisDevicesService) {
    TempDevice neighbour;
    neighbour.InstallService();
    for (const char* tool : {"Hibernate.exe", "Drowsel.exe"}) neighbour.InstallScript(tool, "true");
    ASSERT_EQ(neighbour.Reg("add '" + vorlane_test::kVorlaneKey + "Settings' /v Time /t REG_SZ /d 450 /f"), 0);
    Child neighbours(neighbour.windows() / "Vorlane.exe", {}, {"DISPLAY=", "VORLANE_DEVICE_MEMORY=256M"});
    const fs::path stray = device.root() / "Temp" / "Vorlane.exe";
    fs::create_directories(stray.parent_path());
    fs::copy_file("/bin/sleep", stray);
    Child strays(stray, {"120"});
    std::optional<Child> others;
    const fs::path foreign = device.root() / "Other user" / "Vorlane.exe";
    if (::geteuid() == 0 && RunShell("command -v setpriv >/dev/null") == 0) {
        fs::create_directories(foreign.parent_path());
        fs::copy_file("/bin/sleep", foreign);
        others.emplace("/usr/bin/setpriv",
                       std::vector<std::string>{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                foreign.string(), "120"});
        ASSERT_TRUE(WaitUntil(5, [&] { return !ProcessesOf(foreign).empty(); })) << "no program of user nobody";
    }
    ASSERT_TRUE(WaitUntil(5, [&] { return ProcessesOf(neighbour.windows() / "Vorlane.exe").size() == 1; }));
    const auto othersRunOn = [&] {
        EXPECT_EQ(ProcessesOf(neighbour.windows() / "Vorlane.exe").size(), 1u) << "the other device's service";
        EXPECT_FALSE(neighbours.WaitFor(0)) << "the other device's service ended";
        EXPECT_FALSE(strays.WaitFor(0)) << "the stray program ended";
        if (others) {
            EXPECT_FALSE(others->WaitFor(0)) << "the other user's program ended";
        }
    };

    const TitleWatch saved(*TestDisplay(), kSavedTitle);
    const TitleWatch errors(*TestDisplay(), kErrorTitle);
    ASSERT_TRUE(saved.Watching() && errors.Watching());
    Child config(Config(), {}, ConfigEnvironment(), ConfigErrors());
    const auto window = WaitForWindow(kConfigTitle);
    ASSERT_TRUE(window) << Trace();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // two ticks at least
    EXPECT_TRUE(IndicatorShows(*window, "stopped")) << Light(Grab(*window, kIndicator));
    const auto dismiss = [&](const std::string& title) {
        const auto box = WaitForWindow(title);
        ASSERT_TRUE(box) << "no box \"" << title << "\"\n" << Trace();
        ASSERT_TRUE(Xdotool("windowfocus --sync " + std::to_string(*box) + " key Return"));
        EXPECT_TRUE(WaitUntil(5, [&] { return Windows(title).empty(); })) << "the box stays";
    };

    ASSERT_TRUE(Click(*window, kStopButton));  // "Служба не найдена."
    dismiss(kErrorTitle);
    othersRunOn();

    ASSERT_TRUE(Click(*window, kStartButton));
    ASSERT_TRUE(WaitUntil(10, [&] { return ProcessesOf(Service()).size() == 1; })) << "no service started\n" << Trace();
    EXPECT_TRUE(IndicatorShows(*window, "running")) << Light(Grab(*window, kIndicator));
    othersRunOn();

    ASSERT_TRUE(Click(*window, kStopButton));
    ASSERT_TRUE(WaitUntil(10, [&] { return ProcessesOf(Service()).empty(); })) << "the service still runs\n" << Trace();
    EXPECT_TRUE(IndicatorShows(*window, "stopped")) << Light(Grab(*window, kIndicator));
    othersRunOn();

    ASSERT_TRUE(Click(*window, kPeriodEdit));
    ASSERT_TRUE(Xdotool("key ctrl+a type 20"));
    ASSERT_TRUE(Click(*window, kApplyButton));
    dismiss(kSavedTitle);
    EXPECT_TRUE(WaitUntil(10, [&] { return ProcessesOf(Service()).size() == 1; })) << Trace();
    EXPECT_TRUE(IndicatorShows(*window, "running")) << Light(Grab(*window, kIndicator));
    othersRunOn();
    EXPECT_EQ(errors.Sightings().size(), 1u) << "error boxes beside the one of Stop";
    EXPECT_EQ(saved.Sightings().size(), 1u);
}

// The list pages end to end: a name picked from the scan becomes an exception, a running
// process becomes a watched one, and the service that Apply restarts acts on both. A row is
// picked as a user picks it by keyboard, typing its name into the view; what was added is
// read back with reg.exe. The process table is the machine's and a watcher's pass ends the
// first process of a watched name only, so the names are this test's own.
TEST_F(ConfigServiceOnDisplay, ListPagesChooseTheSqueezeToolAndTheWatchedProgram) {
    const std::string exceptedName = "excepted-" + std::to_string(::getpid()) + ".exe";
    const std::string watchedName = "watched-" + std::to_string(::getpid()) + ".exe";
    const fs::path log = device.root() / "runs.log";
    for (const char* tool : {"Hibernate.exe", "Drowsel.exe"}) {
        device.InstallScript(tool, std::string("echo ") + tool + " >> '" + log.string() + "'");
    }
    // Out of the Windows folder and two levels down, where only the scan's descent finds it.
    const fs::path excepted = device.root() / "Programs" / "Tools" / exceptedName;
    fs::create_directories(excepted.parent_path());
    fs::copy_file("/bin/sleep", excepted);
    const fs::path watchedProgram = device.windows() / watchedName;
    fs::copy_file("/bin/sleep", watchedProgram);
    Child watched(watchedProgram, {"120"});
    const TitleWatch errors(*TestDisplay(), kErrorTitle);
    ASSERT_TRUE(errors.Watching());
    Child config(Config(), {}, ConfigEnvironment(), ConfigErrors());
    const auto window = WaitForWindow(kConfigTitle);
    ASSERT_TRUE(window) << Trace();
    // Typed into a view, a name selects the first row that starts with it.
    const auto pick = [&](const Box& view, const std::string& name) {
        return Click(*window, view) && Xdotool("type --delay 30 '" + name + "'");
    };

    ASSERT_TRUE(NextPages(*window, 1));
    ASSERT_TRUE(Click(*window, kRefreshButton));
    ASSERT_TRUE(pick(kAllApplications, exceptedName));
    ASSERT_TRUE(Click(*window, kAddButton));
    ASSERT_TRUE(WaitUntil(5, [&] { return Value("Exept", "Index") == "1"; })) << "nothing was added\n" << Trace();
    EXPECT_EQ(Value("Exept", "1"), exceptedName);

    ASSERT_TRUE(NextPages(*window, 1));
    ASSERT_TRUE(Click(*window, kRefreshButton));
    ASSERT_TRUE(pick(kProcesses, watchedName));
    ASSERT_TRUE(Click(*window, kAddButton));
    ASSERT_TRUE(WaitUntil(5, [&] { return Value("ExeptBack", "Index") == "1"; })) << "nothing was added\n" << Trace();
    EXPECT_EQ(Value("ExeptBack", "1"), watchedName);

    Child running(excepted, {"120"});
    ASSERT_TRUE(PreviousPages(*window, 2));
    ASSERT_TRUE(Click(*window, kPeriodEdit));
    ASSERT_TRUE(Xdotool("key ctrl+a type 10"));
    ASSERT_TRUE(Click(*window, kApplyButton));
    const auto box = WaitForWindow(kSavedTitle);
    ASSERT_TRUE(box) << "no box \"" << kSavedTitle << "\"\n" << Trace();
    ASSERT_TRUE(Xdotool("windowfocus --sync " + std::to_string(*box) + " key Return"));
    EXPECT_EQ(Value("Settings", "Time"), "10");

    // The first cycle comes at the service's start, the watcher's first pass 10 s later.
    ASSERT_TRUE(WaitUntil(10, [&] { return !vorlane_test::ReadFile(log).empty(); })) << "no tool ran\n" << Trace();
    const auto status = watched.WaitFor(15);
    ASSERT_TRUE(status) << "the watched program still runs; this device's service "
                        << (ProcessesOf(Service()).empty() ? "has ended" : "runs") << ", a Vorlane.exe "
                        << (AnyServiceOnMachine() ? "runs" : "does not run") << " on the machine\n"
                        << Trace();
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "wait status " << *status;
    const std::string runs = vorlane_test::ReadFile(log);
    EXPECT_EQ(runs.find("Hibernate.exe"), std::string::npos) << runs;
    EXPECT_TRUE(runs.starts_with("Drowsel.exe\n")) << runs;
    EXPECT_FALSE(running.WaitFor(0)) << "the excepted program was terminated";
    EXPECT_TRUE(errors.Sightings().empty()) << "an error box came";
}

// The page shows the figures from the registry once a tick: first none, then figures that
// the test stores, then those of the service's first cycle. Each time the three figures'
// pixels change; with an accessibility bus their texts are read and compared too.
TEST_F(ConfigServiceOnDisplay, MonitoringPageShowsTheFiguresOfTheServicesCycle) {
    auto noAccessibility = NoAccessibility();
    Child config(Config(), {}, ConfigEnvironment(), ConfigErrors());
    const auto window = WaitForWindow(kConfigTitle);
    ASSERT_TRUE(window) << Trace();
    const Picture settingsPage = Grab(*window, kClient);
    ASSERT_FALSE(settingsPage.empty());

    ASSERT_TRUE(NextPages(*window, kMonitoringTab));
    ASSERT_TRUE(WaitUntil(5, [&] { return Changed(Grab(*window, kClient), settingsPage); }))
        << "the page did not change";
    // The accessibility bus starts with its first reader; the program joins it then.
    const auto texts = [&] {
        const auto labels = AccessibleLabels(config.pid());
        Figures read;
        for (std::size_t i = 0; i < kFigures.size(); ++i) {
            const auto found = labels.find(kFigures[i]);
            read[i] = found == labels.end() ? "(no label there)" : found->second;
        }
        return read;
    };
    // A loaded machine may take long to start the accessibility bus and bring the program
    // onto it; without it the pixels still tell the figures change.
    if (!noAccessibility && !WaitUntil(30, [&] { return !AccessibleLabels(config.pid()).empty(); })) {
        noAccessibility = "the window did not come onto the accessibility bus within 30 s";
    }
    if (noAccessibility) std::cout << "[   NOTE   ] pixels only, the texts are not read: " << *noAccessibility << "\n";
    const auto expectFigures = [&](const Figures& expected) {
        if (noAccessibility) return;
        Figures read;
        EXPECT_TRUE(WaitUntil(15, [&] { return (read = texts()) == expected; }))
            << "figures read: " << read[0] << ", " << read[1] << ", " << read[2];
    };
    expectFigures({"0", "0", "0"});
    auto shown = FigurePictures(*window);

    const auto expectNewPictures = [&] {
        std::array<Picture, 3> now;
        const bool changed = WaitUntil(5, [&] {
            now = FigurePictures(*window);
            return Changed(now[0], shown[0]) && Changed(now[1], shown[1]) && Changed(now[2], shown[2]);
        });
        EXPECT_TRUE(changed) << "the figures' pixels did not all change";
        shown = now;
    };
    SetValue("Memory_Watch", "MemoryTotal", "111");
    SetValue("Memory_Watch", "MemoryTotalWas", "1345");
    expectNewPictures();
    expectFigures({"111", "1345", "1234"});

    Child service(Service(), {}, {"VORLANE_DEVICE_MEMORY=256M"});
    ASSERT_TRUE(WaitUntil(10, [&] {
        const std::string written = Value("Memory_Watch", "MemoryTotalWas");
        return !written.empty() && written != "1345";
    })) << "no cycle's figures";
    const long long before = std::stoll(Value("Memory_Watch", "MemoryTotal"));
    const long long after = std::stoll(Value("Memory_Watch", "MemoryTotalWas"));
    expectNewPictures();
    expectFigures({std::to_string(before), std::to_string(after), std::to_string(after - before)});
    EXPECT_TRUE(IndicatorShows(*window, "running")) << Light(Grab(*window, kIndicator));
}

}  // namespace
