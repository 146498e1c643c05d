// FindWindow by title on a display with 50 top-level windows, as the service's report-window
// closer calls it every 450 ms. The benchmark starts an Xvfb server of its own.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/window.h"
#include "tests/support/xcb_calls.h"
#include "tests/support/xvfb.h"

namespace {

constexpr int kWindows = 50;

// Another client's top-level windows titled "Window 1" .. "Window <count>", each inside a
// window manager's frame when `framed`.
class Windows {
public:
    Windows(int count, bool framed) : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = vorlane_test::RootOf(c_);
        const xcb_atom_t netName = vorlane_test::InternAtom(c_, "_NET_WM_NAME");
        const xcb_atom_t utf8 = vorlane_test::InternAtom(c_, "UTF8_STRING");
        const xcb_atom_t state = vorlane_test::InternAtom(c_, "WM_STATE");
        if (framed) {
            // Frames are a window manager's: take its place on the root.
            const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
            xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &redirect);
        }
        for (int i = 1; i <= count; ++i) {
            xcb_window_t parent = root;
            if (framed) {
                parent = xcb_generate_id(c_);
                xcb_create_window(c_, XCB_COPY_FROM_PARENT, parent, root, 0, 0, 120, 80, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            }
            const xcb_window_t w = xcb_generate_id(c_);
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent, 0, 0, 100, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, 0, nullptr);
            const std::string title = "Window " + std::to_string(i);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, netName, utf8, 8, static_cast<std::uint32_t>(title.size()),
                                title.data());
            if (framed) {
                const std::uint32_t normal[] = {1, XCB_NONE};
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, state, state, 32, 2, normal);
                xcb_map_window(c_, w);
            }
            xcb_map_window(c_, parent);
        }
        vorlane_test::SyncWith(c_);
    }
    ~Windows() { xcb_disconnect(c_); }

private:
    xcb_connection_t* c_;
};

// An Xvfb server for the whole run, named in DISPLAY before the platform first looks.
bool DisplayReady() {
    static const vorlane_test::Xvfb server;
    static const bool named = server.Display() && ::setenv("DISPLAY", server.Display()->c_str(), 1) == 0;
    return named;
}

void FindAmong(benchmark::State& state, bool framed, std::u16string_view title) {
    if (!DisplayReady()) {
        state.SkipWithError("no test display: Xvfb is not installed");
        return;
    }
    const Windows windows(kWindows, framed);
    // Shown beside the time, so that a run that finds the wrong thing is seen.
    state.counters["found"] = platform::FindWindow(title).has_value() ? 1 : 0;
    for (auto _ : state) benchmark::DoNotOptimize(platform::FindWindow(title));
    state.counters["windows"] = kWindows;
}

// The first window made lies lowest in the stack: the last one the search reaches.
void BM_FindWindowAmong50(benchmark::State& state) { FindAmong(state, false, u"Window 1"); }
void BM_FindWindowAmong50Missing(benchmark::State& state) { FindAmong(state, false, u"Kestrine Hibernate 1.30"); }
void BM_FindWindowAmong50Framed(benchmark::State& state) { FindAmong(state, true, u"Window 1"); }

BENCHMARK(BM_FindWindowAmong50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindWindowAmong50Missing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindWindowAmong50Framed)->Unit(benchmark::kMicrosecond);

}  // namespace
