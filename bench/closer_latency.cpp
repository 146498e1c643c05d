// How long a window titled "Kestrine Hibernate 1.30" lives: from its mapping until it is gone.
//   closer_latency display COUNT   a window of this program's own on DISPLAY, COUNT times one
//                                  after another, which closes when it is asked to, as the
//                                  squeeze tool's box does; a service runs on the display
//   closer_latency own MODE COUNT  without a display, one of this process's own windows with
//                                  the report-window closer in this process: MODE "waiting"
//                                  is the service's closer, "polling" a look every 450 ms
// Prints one latency in milliseconds per window, then "min MS median MS"; a window that stays
// 10 s counts as 10 000 ms.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/linux/window_own.h"
#include "platform/thread.h"
#include "service/workers.h"
#include "tests/support/xcb_calls.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLongest = std::chrono::seconds(10);
// Between two windows: the closer's re-look after the last one is over, and a part of the
// polling period drawn at random, so that windows come at every phase of a polling closer.
void Pause() {
    static std::mt19937 draw(450);
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + std::uniform_int_distribution<int>(0, 449)(draw)));
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One window on the display: mapped, titled, then gone once it was asked to close (it destroys
// itself then) or was destroyed.
std::optional<double> OneOnDisplay(xcb_connection_t* c) {
    const xcb_window_t root = vorlane_test::RootOf(c);
    const xcb_atom_t protocols = vorlane_test::InternAtom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = vorlane_test::InternAtom(c, "WM_DELETE_WINDOW");
    const std::string_view title = "Kestrine Hibernate 1.30";
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
    xcb_map_window(c, w);
    vorlane_test::SyncWith(c);
    // Titled once it is shown: a window that has the title before it is mapped may be closed
    // before, which would hide how long a closer takes.
    const auto mapped = Clock::now();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, vorlane_test::InternAtom(c, "_NET_WM_NAME"),
                        vorlane_test::InternAtom(c, "UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
                        title.data());
    xcb_flush(c);
    while (Clock::now() - mapped < kLongest) {
        while (const vorlane_test::Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            const auto type = event->response_type & 0x7F;
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (type == XCB_CLIENT_MESSAGE && message->window == w && message->type == protocols &&
                message->data.data32[0] == deleteWindow) {
                xcb_destroy_window(c, w);
                vorlane_test::SyncWith(c);
                return Milliseconds(Clock::now() - mapped);
            }
            if (type == XCB_DESTROY_NOTIFY && reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window == w) {
                return Milliseconds(Clock::now() - mapped);
            }
        }
        if (xcb_connection_has_error(c)) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    xcb_destroy_window(c, w);
    vorlane_test::SyncWith(c);
    return Milliseconds(kLongest);
}

// The closer as it was: a look every 450 ms.
[[noreturn]] void Polling() {
    for (;;) {
        platform::Sleep(service::kCloserIntervalMs);
        service::CloseReportWindow();
    }
}

// One own window, gone when the closer destroys it.
double OneOwn() {
    std::mutex lock;
    std::condition_variable destroyed;
    bool gone = false;
    const auto made = Clock::now();
    std::optional<Clock::time_point> at;
    {
        const platform::linux_host::OwnWindow window(service::kReportTitle, {{}, [&] {
                                                         const std::lock_guard guard(lock);
                                                         if (!gone) at = Clock::now();
                                                         gone = true;
                                                         destroyed.notify_all();
                                                     }});
        std::unique_lock guard(lock);
        destroyed.wait_for(guard, kLongest, [&] { return gone; });
    }
    return at ? Milliseconds(*at - made) : Milliseconds(kLongest);
}

int Report(std::vector<double> latencies) {
    if (latencies.empty()) return 1;
    for (const double ms : latencies) std::printf("%.2f\n", ms);
    std::sort(latencies.begin(), latencies.end());
    std::printf("min %.2f median %.2f\n", latencies.front(), latencies[latencies.size() / 2]);
    return 0;
}

int Usage() {
    std::fputs("usage: closer_latency display COUNT | closer_latency own waiting|polling COUNT\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<double> latencies;
    if (mode == "display" && argc == 3) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return Usage();
        for (int i = 0; i < std::atoi(argv[2]); ++i) {
            Pause();
            if (const auto ms = OneOnDisplay(c)) latencies.push_back(*ms);
        }
        xcb_disconnect(c);
        return Report(latencies);
    }
    if (mode == "own" && argc == 4) {
        const std::string closer = argv[2];
        if (closer != "waiting" && closer != "polling") return Usage();
        ::unsetenv("DISPLAY");
        platform::CreateThread(closer == "waiting" ? service::RunCloser : Polling);
        for (int i = 0; i < std::atoi(argv[3]); ++i) {
            Pause();
            latencies.push_back(OneOwn());
        }
        // The closer's thread never ends: the process ends without waiting for it.
        const int status = Report(latencies);
        std::fflush(stdout);
        std::_Exit(status);
    }
    return Usage();
}
