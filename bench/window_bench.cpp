// FindWindow by title on a display with 50 top-level windows, as the service's report-window
// closer calls it every 450 ms. The benchmark starts an Xvfb server of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

extern char** environ;

namespace {

constexpr int kWindows = 50;

// An Xvfb server for the whole run, named in DISPLAY before the platform first looks.
class TestDisplay {
public:
    TestDisplay() {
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
        if (number.empty()) return;
        name_ = ":" + number;
        ::setenv("DISPLAY", name_.c_str(), 1);
    }
    ~TestDisplay() {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }
    bool Ready() const { return !name_.empty(); }

private:
    pid_t server_ = -1;
    std::string name_;
};

// Another client's top-level windows titled "Window 1" .. "Window <count>", each inside a
// window manager's frame when `framed`.
class Windows {
public:
    Windows(int count, bool framed) : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const xcb_atom_t netName = Atom("_NET_WM_NAME");
        const xcb_atom_t utf8 = Atom("UTF8_STRING");
        const xcb_atom_t state = Atom("WM_STATE");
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
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~Windows() { xcb_disconnect(c_); }

private:
    xcb_atom_t Atom(std::string_view name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
            &std::free);
        return reply ? reply->atom : XCB_NONE;
    }

    xcb_connection_t* c_;
};

const TestDisplay& TheDisplay() {
    static const TestDisplay display;
    return display;
}

void FindAmong(benchmark::State& state, bool framed, std::u16string_view title) {
    if (!TheDisplay().Ready()) {
        state.SkipWithError("no test display: Xvfb is not installed");
        return;
    }
    const Windows windows(kWindows, framed);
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
