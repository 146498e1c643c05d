// How long the configuration program takes from its start to its window on the screen,
// against a Qt Widgets program that shows one window of the same size with a label and a
// line edit: both started with posix_spawn on an Xvfb server of the benchmark's own, one
// after the other, RUNS times each (10 unless given), and timed to the MapNotify of their
// top-level window. Ends with 1 when the program's median is more than 1.2 times the
// yardstick's.
//   bench/config_start [RUNS]
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/device_fixture.h"
#include "tests/support/xcb_calls.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorlane_test::Reply;

constexpr double kTargetRatio = 1.2;
constexpr auto kWindowTimeout = std::chrono::seconds(15);

struct Program {
    const char* label;
    fs::path path;
    std::string title;
    std::vector<double> milliseconds;
};

// The next event within the deadline; none when the time is up or the connection broke.
Reply<xcb_generic_event_t> NextEvent(xcb_connection_t* c, Clock::time_point deadline) {
    for (;;) {
        if (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) return event;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(c) != 0) return nullptr;
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left));
    }
}

// Waits for a top-level window titled `title` to be mapped, or for `window` to be destroyed
// when `title` is empty; the window, or none when the time is up.
std::optional<xcb_window_t> Await(xcb_connection_t* c, const std::string& title, xcb_window_t window) {
    const auto deadline = Clock::now() + kWindowTimeout;
    while (const auto event = NextEvent(c, deadline)) {
        const auto type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY && !title.empty()) {
            const auto mapped = reinterpret_cast<const xcb_map_notify_event_t&>(*event).window;
            if (vorlane_test::WindowTitle(c, mapped) == title) return mapped;
        } else if (type == XCB_DESTROY_NOTIFY && title.empty()) {
            if (reinterpret_cast<const xcb_destroy_notify_event_t&>(*event).window == window) return window;
        }
    }
    return std::nullopt;
}

// One start of the program to its mapped window, in milliseconds; the program is ended and
// its window gone before this returns. None when no window came.
std::optional<double> TimeOneStart(xcb_connection_t* c, const Program& program) {
    std::optional<xcb_window_t> window;
    double took = 0;
    {
        const auto started = Clock::now();
        const vorlane_test::Child child(program.path, {}, {}, "/dev/null");
        window = Await(c, program.title, XCB_WINDOW_NONE);
        took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    }
    if (!window) return std::nullopt;
    // The killed program's windows go with its connection: the next start finds a quiet server.
    Await(c, "", *window);
    return took;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Report(const Program& program) {
    const auto [least, most] = std::minmax_element(program.milliseconds.begin(), program.milliseconds.end());
    std::printf("  %-20s median %7.1f ms  (least %7.1f, most %7.1f)\n", program.label, Median(program.milliseconds),
                *least, *most);
}

// A device with the configuration program and its registry, as installed.
void Install(const vorlane_test::TempDevice& device) {
    device.InstallProgram("VorlaneCfg.exe");
    device.InstallService();
    device.Reg("add '" + vorlane_test::kVorlaneKey + "Settings' /v Time /d 15 /f");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    if (runs < 1) {
        std::fprintf(stderr, "usage: config_start [RUNS]\n");
        return 2;
    }
    const vorlane_test::Xvfb xvfb;
    if (!xvfb.Display()) {
        std::fprintf(stderr, "Xvfb did not start (scripts/install-deps.sh)\n");
        return 2;
    }
    ::setenv("DISPLAY", xvfb.Display()->c_str(), 1);
    const vorlane_test::TempDevice device;
    Install(device);

    xcb_connection_t* c = xcb_connect(xvfb.Display()->c_str(), nullptr);
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, vorlane_test::RootOf(c), XCB_CW_EVENT_MASK, &mask);
    vorlane_test::SyncWith(c);

    std::vector<Program> programs = {{"VorlaneCfg.exe", device.windows() / "VorlaneCfg.exe", "Vorlane Config", {}},
                                     {"minimal Qt window", MINIMAL_QT_WINDOW, "Minimal Qt window", {}}};
    for (int run = 0; run < runs; ++run) {
        for (Program& program : programs) {
            const auto took = TimeOneStart(c, program);
            if (!took) {
                std::fprintf(stderr, "%s showed no window within %lld s\n", program.label,
                             static_cast<long long>(kWindowTimeout.count()));
                xcb_disconnect(c);
                return 1;
            }
            program.milliseconds.push_back(*took);
        }
    }
    xcb_disconnect(c);

    std::printf("start to the mapped top-level window, %d runs each, alternating, on Xvfb:\n", runs);
    for (const Program& program : programs) Report(program);
    const double ratio = Median(programs[0].milliseconds) / Median(programs[1].milliseconds);
    std::printf("  ratio %.2f (target <= %.1f)\n", ratio, kTargetRatio);
    return ratio <= kTargetRatio ? 0 : 1;
}
