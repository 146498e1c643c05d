// A display and other programs for the window and message-box tests. The tests of suites
// whose names start with "X11" run on an Xvfb server that this binary starts for itself;
// every other test runs without a display. Copies of this test binary, started as Child,
// run a small program instead of the tests.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorlane_x11_test {

using namespace std::chrono_literals;

// Skips the test when Xvfb could not be started (it is not installed).
class X11Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The display, or none.
std::optional<std::string> DisplayName();

// A copy of this binary that runs `mode` (below), with its standard output read by the test.
// Killed when it goes out of scope.
//   "window <title>"         a window titled in _NET_WM_NAME and WM_NAME, both UTF-8; it
//                            ends when asked to close
//   "window-latin1 <title>"  the same with WM_NAME alone, in Latin-1
//   "receiver <title>"       the window as one of the program's own windows, printing every
//                            message posted to it as "message <m> <wParam> <lParam>"
//   "box <caption>"          shows a message box with no owner, then prints "answer <n>"
//   "single <title>"         the single-copy start-up, then as "window" when this copy runs;
//                            prints "ended" when another copy was brought forward instead
//   "no-display"             the window calls without a display, one line of results each
// Windows print "ready <X window id> <number of RWM_MY_MESSAGE_1>" once shown.
class Child {
public:
    explicit Child(const std::string& mode, const std::string& program = "/proc/self/exe", bool display = true);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    // The next line of its standard output; none when it has not come within the time.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 10s);
    // What it has printed and not been read yet, up to its end or a moment of silence.
    std::string Rest();
    // Its exit code; none when it has not ended within the time.
    std::optional<int> Wait(std::chrono::milliseconds timeout = 10s);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

// The X window id of a Child's "ready" line.
std::uint32_t ReadyWindow(const std::string& line);

// A window of a client of its own in this process, titled in _NET_WM_NAME (UTF-8).
class RawWindow {
public:
    explicit RawWindow(std::string_view title, bool mapped = true);
    ~RawWindow();
    RawWindow(const RawWindow&) = delete;
    RawWindow& operator=(const RawWindow&) = delete;

    xcb_window_t Id() const { return window_; }
    xcb_connection_t* Connection() const { return connection_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

// A connection of the test itself, to arrange what a window manager would.
class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    xcb_connection_t* Connection() const { return connection_; }
    xcb_window_t Root() const { return root_; }
    xcb_atom_t Atom(std::string_view name) const;
    // Waits until the server has handled every request of this connection.
    void Sync() const;
    // A window of this connection at the top left of `parent`, not mapped yet.
    xcb_window_t NewWindow(xcb_window_t parent, std::uint16_t width, std::uint16_t height) const;
    // The children of the root, bottom of the stack first.
    std::vector<xcb_window_t> Stack() const;
    std::optional<xcb_window_t> WindowProperty(xcb_window_t window, xcb_atom_t property) const;
    void SetWindowProperty(xcb_window_t window, xcb_atom_t property, xcb_window_t value) const;
    xcb_window_t Focus() const;

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

// Polls `condition` every few milliseconds until it holds or `timeout` has passed.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace vorlane_x11_test
