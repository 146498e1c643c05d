/*
 * Gives the X11 tests a private display, child processes and raw xcb windows. The binary plays two
 * parts: when VORLANE_X11_CHILD is set, a static initialiser runs one small program and ends the
 * process; otherwise the tests run, and a global gtest environment starts Xvfb if a selected suite
 * needs it. Children find that server through the DISPLAY they inherit, the test's own connections
 * through DisplayName(). A child reports in lines over a pipe, and a test reads the "ready" line
 * before it acts on the window.
 */
#include "platform/linux/x11_test_programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/device.h"
#include "platform/linux/window_own.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "tests/support/xcb_calls.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace vorlane_x11_test {

namespace {

using vorlane_test::InternAtom;
using vorlane_test::Reply;
using vorlane_test::RootOf;
using vorlane_test::SyncWith;

// Child's constructor filters the inherited environment by this name spelled out with its "=", so
// the two must change together.
constexpr const char* kModeVariable = "VORLANE_X11_CHILD";

void SetText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::string_view text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, static_cast<std::uint32_t>(text.size()),
                        text.data());
}

// Keeps the low byte of each UTF-16 unit, which is Latin-1 only up to U+00FF: U+00E9 gives the
// byte E9, but U+041F would give 1F. Titles for this path must stay within that range.
std::string Latin1(std::string_view utf8) {
    const std::u16string text = platform::linux_host::FromUtf8(utf8);
    std::string bytes;
    for (const char16_t c : text) bytes.push_back(static_cast<char>(c));
    return bytes;
}

struct WindowStyle {
    bool latin1Only = false;      // WM_NAME in Latin-1 and no _NET_WM_NAME
    bool closable = false;        // takes WM_DELETE_WINDOW
    std::string windowClass;      // WM_CLASS, none when empty
};

// A window of `c` below `parent`, not mapped yet.
xcb_window_t NewWindow(xcb_connection_t* c, xcb_window_t parent, std::int16_t x, std::int16_t y, std::uint16_t width,
                       std::uint16_t height) {
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, parent, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    return w;
}

// The properties are set before the map request, so a client that sees the window appear can
// already read its title.
xcb_window_t CreateWindow(xcb_connection_t* c, std::string_view title, const WindowStyle& style, bool mapped) {
    const xcb_window_t w = NewWindow(c, RootOf(c), 10, 10, 200, 100);
    if (style.latin1Only) {
        SetText(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, Latin1(title));
    } else {
        const xcb_atom_t utf8 = InternAtom(c, "UTF8_STRING");
        SetText(c, w, InternAtom(c, "_NET_WM_NAME"), utf8, title);
        SetText(c, w, XCB_ATOM_WM_NAME, utf8, title);
    }
    if (style.closable) {
        const xcb_atom_t deleteWindow = InternAtom(c, "WM_DELETE_WINDOW");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, InternAtom(c, "WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1,
                            &deleteWindow);
    }
    if (!style.windowClass.empty()) {
        // WM_CLASS is two strings, instance and class, each ended by a NUL. Both are the same
        // here: "Static" gives 14 bytes, twice six letters and a NUL.
        const std::string classes = style.windowClass + '\0' + style.windowClass + '\0';
        SetText(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, classes);
    }
    if (mapped) xcb_map_window(c, w);
    SyncWith(c);
    return w;
}

std::mutex printLock;

void Print(const std::string& line) {
    const std::lock_guard lock(printLock);
    // Standard output is a pipe in a child and so fully buffered: without the flush a line would
    // stay here while the test waits for it, and std::_Exit would drop it.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string ReadyLine(xcb_window_t w) {
    return "ready " + std::to_string(w) + " " + std::to_string(platform::RegisterWindowMessage(u"RWM_MY_MESSAGE_1"));
}

// Shows a window and runs until it is asked to close.
[[noreturn]] void RunWindow(std::string_view title, const WindowStyle& style, bool own) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // The exit code tells the test how the program ended: 5 without a connection, 6 when
    // SetX11Window fails, 0 after a request to close, 7 when the events stop.
    if (xcb_connection_has_error(c)) std::_Exit(5);
    WindowStyle closable = style;
    closable.closable = true;
    const xcb_window_t w = CreateWindow(c, title, closable, true);
    std::optional<platform::linux_host::OwnWindow> mine;
    if (own) {
        mine.emplace(platform::linux_host::FromUtf8(title),
                     platform::linux_host::OwnWindowHandlers{
                         [](std::uint32_t m, std::uintptr_t wParam, std::intptr_t lParam) {
                             Print("message " + std::to_string(m) + " " + std::to_string(wParam) + " " +
                                   std::to_string(lParam));
                         },
                         {}});
        if (!mine->SetX11Window(w)) std::_Exit(6);
    }
    // Printed only when the window is mapped and, for a receiver, tied to its handlers, so a test
    // may post to it once it has read the line.
    Print(ReadyLine(w));
    const xcb_atom_t protocols = InternAtom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = InternAtom(c, "WM_DELETE_WINDOW");
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const Reply<xcb_generic_event_t> owned(event);
        // The top bit marks an event sent by another client, so it is masked off: 0xA1 becomes
        // 0x21, which is XCB_CLIENT_MESSAGE.
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) continue;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->type == protocols && message->data.data32[0] == deleteWindow) std::_Exit(0);
    }
    std::_Exit(7);
}

[[noreturn]] void RunBox(std::string_view caption) {
    const int answer = platform::MessageBox(std::nullopt, u"Текст окна\r\nвторая строка",
                                            platform::linux_host::FromUtf8(caption), platform::MB_ICONINFORMATION);
    Print("answer " + std::to_string(answer));
    std::exit(0);  // the real end of a program, Qt's clean-up included
}

[[noreturn]] void RunSingle(std::string_view title, const WindowStyle& style) {
    // Asked before a window is made, so a copy that is turned away prints "ended" and creates none
    // here.
    if (!platform::StartSingleCopy()) {
        Print("ended");
        std::exit(0);
    }
    RunWindow(title, style, false);
}

const char* YesNo(bool value) { return value ? "true" : "false"; }

[[noreturn]] void RunWithoutDisplay() {
    using namespace platform;
    Print(std::string("find ") + YesNo(FindWindow(u"Kestrine Hibernate 1.30").has_value()));
    Print(std::string("foreground ") + YesNo(GetForegroundWindow().has_value()));
    Print(std::string("broadcast ") + YesNo(PostMessage(HWND_BROADCAST, WM_HIBERNATE, 0, 0)));
    Print(std::string("post ") + YesNo(PostMessage(WindowId{0x200001}, WM_HIBERNATE, 0, 0)));
    Print(std::string("destroy ") + YesNo(DestroyWindow(WindowId{0x200001})));
    Print("rwm " + std::to_string(RegisterWindowMessage(u"RWM_MY_MESSAGE_1")) + " " +
          std::to_string(RegisterWindowMessage(u"rwm_my_message_1")));
    {
        // Declared ahead of `own`, whose handler refers to it, so that it outlives the window. The
        // count is printed without a wait after the two posts and covers what was delivered by
        // then.
        int posted = 0;
        linux_host::OwnWindow own(u"Vorlane Config", {[&posted](std::uint32_t, std::uintptr_t, std::intptr_t) { ++posted; }, {}});
        const auto found = FindWindow(u"Vorlane Config");
        PostMessage(own.Id(), 0xC001, 0, 0);
        PostMessage(HWND_BROADCAST, WM_HIBERNATE, 0, 0);
        Print(std::string("own ") + YesNo(found == own.Id()) + " " + std::to_string(posted) + " " +
              YesNo(GetWindowThreadProcessId(own.Id()) == static_cast<std::uint32_t>(::getpid())));
    }
    const int first = MessageBox(std::nullopt, u"Ошибка!Не найден RegKey!Программа завершена.", u"Ошибка!!!", MB_OK);
    const int second = MessageBox(std::nullopt, u"1 KB free (before)\r\n2 KB free (after)", u"Kestrine Hibernate 1.30",
                                  MB_OK | MB_ICONINFORMATION);
    Print("answers " + std::to_string(first) + " " + std::to_string(second));
    std::exit(0);
}

std::string WaitName(platform::TitleWait result) {
    switch (result) {
        case platform::TitleWait::MayExist:
            return "may-exist";
        case platform::TitleWait::TimedOut:
            return "timed-out";
        case platform::TitleWait::Untold:
            return "untold";
    }
    // For a value that no case names. The switch has no default, so a compiler can still warn
    // about an enumerator added later.
    return "?";
}

// Without a display only the process's own windows can come.
[[noreturn]] void RunWaitWithoutDisplay() {
    using platform::WaitForWindowTitle;
    Print("nothing " + WaitName(WaitForWindowTitle(u"Own report", 100)));
    std::optional<platform::linux_host::OwnWindow> own;
    // The window first comes under another title and takes the awaited one about 100 ms later, so
    // the wait below is put to a rename and not to a new window.
    std::thread maker([&own] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        own.emplace(u"Own draft", platform::linux_host::OwnWindowHandlers{});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        own->SetTitle(u"Own report");
    });
    Print("renamed " + WaitName(WaitForWindowTitle(u"Own report", 10'000)));
    // Joined first, so the title is surely set and the wait with a zero timeout meets a window
    // that is already there.
    maker.join();
    Print("there " + WaitName(WaitForWindowTitle(u"Own report", 0)));
    std::exit(0);
}

// A display whose server ends and starts again on the same display number.
[[noreturn]] void RunAcrossARestart() {
    using platform::WaitForWindowTitle;
    constexpr std::u16string_view kTitle = u"Across a restart";
    auto server = std::make_unique<vorlane_test::Xvfb>();
    if (!server->Display()) {
        Print("no server");
        std::exit(0);
    }
    // A copy, because the server object is destroyed below and the second server is started on
    // this same name.
    const std::string display = *server->Display();
    ::setenv("DISPLAY", display.c_str(), 1);
    Print("before " + WaitName(WaitForWindowTitle(kTitle, 100)));
    server.reset();
    Print("lost " + WaitName(WaitForWindowTitle(kTitle, 10'000)));
    Print("still " + WaitName(WaitForWindowTitle(kTitle, 10'000)));
    server = std::make_unique<vorlane_test::Xvfb>(display);
    auto again = platform::TitleWait::Untold;
    // Asks again while the answer is Untold. With 100 rounds and 100 ms of sleep after each, the
    // pauses add up to 10 seconds at most; then the last answer is printed as it is.
    for (int attempt = 0; attempt < 100 && again == platform::TitleWait::Untold; ++attempt) {
        again = WaitForWindowTitle(kTitle, 100);
        if (again == platform::TitleWait::Untold) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Print("again " + WaitName(again));
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    // This thread is about to block in the wait, so another one makes the window; the delay gives
    // the wait time to begin.
    std::thread maker([c] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CreateWindow(c, "Across a restart", {}, true);
    });
    Print("came " + WaitName(WaitForWindowTitle(kTitle, 10'000)));
    maker.join();
    Print(std::string("found ") + YesNo(platform::FindWindow(kTitle).has_value()));
    // Closing the connection also destroys the window made on it, so this comes after the maker
    // has ended and FindWindow has looked.
    xcb_disconnect(c);
    std::exit(0);
}

// Runs before any test is registered, so that a child never runs the tests.
[[maybe_unused]] const bool childModeChecked = [] {
    // Dynamic initialisers in one source file run in the order written, so a child ends here
    // before `environment` below is created.
    const char* mode = std::getenv(kModeVariable);
    if (mode == nullptr) return true;
    const std::string_view text = mode;
    const auto space = text.find(' ');
    const std::string_view verb = text.substr(0, space);
    // Only the first space splits, so titles may contain spaces: "window My title" gives "window"
    // and "My title".
    const std::string_view argument = space == std::string_view::npos ? "" : text.substr(space + 1);
    // The Run functions do not return, so no else is needed; a verb that matches none of them
    // reaches exit code 3.
    if (verb == "window") RunWindow(argument, {}, false);
    if (verb == "window-latin1") RunWindow(argument, {.latin1Only = true, .closable = false, .windowClass = {}}, false);
    if (verb == "receiver") RunWindow(argument, {}, true);
    if (verb == "box") RunBox(argument);
    if (verb == "single") RunSingle(argument, {});
    if (verb == "single-static") RunSingle(argument, {.latin1Only = false, .closable = false, .windowClass = "Static"});
    if (verb == "no-display") RunWithoutDisplay();
    if (verb == "wait-without-display") RunWaitWithoutDisplay();
    if (verb == "wait-across-a-restart") RunAcrossARestart();
    std::_Exit(3);
}();

// --- The display ----------------------------------------------------------------------------

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Never the display of the person who runs the tests.
        ::unsetenv("DISPLAY");
        if (!AnyDisplayTestRuns()) return;
        server_.emplace();
        if (Display()) ::setenv("DISPLAY", Display()->c_str(), 1);
    }

    void TearDown() override { server_.reset(); }

    std::optional<std::string> Display() const { return server_ ? server_->Display() : std::nullopt; }

private:
    static bool AnyDisplayTestRuns() {
        const auto* unit = ::testing::UnitTest::GetInstance();
        for (int i = 0; i < unit->total_test_suite_count(); ++i) {
            const auto* suite = unit->GetTestSuite(i);
            // "X11" may stand anywhere in the name, so a parameterised suite, which gtest names
            // "Prefix/Suite", counts as well.
            if (suite->should_run() && std::string_view(suite->name()).find("X11") != std::string_view::npos) {
                return true;
            }
        }
        return false;
    }

    std::optional<vorlane_test::Xvfb> server_;
};

// gtest owns the environment and deletes it; this pointer only borrows it for DisplayName().
XvfbEnvironment* const environment =
    static_cast<XvfbEnvironment*>(::testing::AddGlobalTestEnvironment(new XvfbEnvironment));

// A server that many test programs start at once may turn a connection away for a moment.
xcb_connection_t* Connect() {
    // Five attempts with four pauses of 200 ms, about 0.8 seconds in all. The last connection is
    // returned even in error: xcb_connect does not give null, and the owner must still disconnect
    // it.
    for (int attempt = 1;; ++attempt) {
        xcb_connection_t* c = xcb_connect(DisplayName().value_or("").c_str(), nullptr);
        if (!xcb_connection_has_error(c)) return c;
        if (attempt == 5) {
            ADD_FAILURE() << "cannot connect to the test display";
            return c;
        }
        xcb_disconnect(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace

std::optional<std::string> DisplayName() { return environment->Display(); }

void X11Test::SetUp() {
    if (!DisplayName()) GTEST_SKIP() << "no test display: Xvfb is not installed";
}

void X11Test::TearDown() {
    // gtest calls TearDown even when SetUp has skipped the test, so the display is checked again
    // before connecting.
    if (!DisplayName()) return;
    // Leave the display as a test found it: nothing active, the focus with the pointer.
    const Server server;
    xcb_delete_property(server.Connection(), server.Root(), server.Atom("_NET_ACTIVE_WINDOW"));
    xcb_set_input_focus(server.Connection(), XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                        XCB_CURRENT_TIME);
    // The requests above are only queued; this makes the server handle them before the next test
    // begins.
    server.Sync();
}

// --- Child ----------------------------------------------------------------------------------

Child::Child(const std::string& mode, const std::string& program, bool display) {
    std::array<int, 2> pipe{};
    // Close-on-exec keeps other children from inheriting these ends. The copies that dup2 makes on
    // 1 and 2 lose the flag and stay open in the child.
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string_view variable = *v;
        // An inherited mode is dropped so that the one added below is the only one getenv can
        // find.
        if (variable.starts_with("VORLANE_X11_CHILD=") || (!display && variable.starts_with("DISPLAY="))) continue;
        variables.emplace_back(variable);
    }
    variables.push_back(std::string(kModeVariable) + "=" + mode);
    // These pointers lead into the strings of `variables`, so they are taken after its last
    // push_back; growth could move the strings.
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    // Error output shares the pipe, so its lines reach ReadLine among the program's own.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    output_ = pipe[0];
    if (spawned != 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
    }
}

Child::~Child() {
    // Once a status is held the child has been reaped and its pid may belong to another process,
    // so it must not be signalled.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
}

// One read may bring several lines or part of one: after "ready 1 2\nmess" the first line is
// returned and "mess" stays in buffered_. The time left is worked out anew each round, so output
// in small pieces cannot stretch the limit.
std::optional<std::string> Child::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{output_, POLLIN, 0};
        // A pipe closed at the far end also makes poll return 1; the read then gives 0, which ends
        // the wait at once.
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
        std::array<char, 512> chunk{};
        const ssize_t got = ::read(output_, chunk.data(), chunk.size());
        if (got <= 0) return std::nullopt;
        buffered_.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

std::string Child::Rest() {
    std::string rest;
    while (const auto line = ReadLine(1s)) rest += *line + "\n";
    return rest;
}

std::optional<int> Child::Wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    int status = 0;
    // WNOHANG returns 0 while the child runs, which lets WaitUntil poll. A child can be reaped
    // only once, so the result is kept in status_ for later calls and the destructor.
    const bool ended = WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
    if (!ended) return std::nullopt;
    // A death by signal reads as 128 plus its number: SIGKILL, 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

std::uint32_t ReadyWindow(const std::string& line) {
    // The prefix is skipped by length without being compared, so the line must be a "ready" line.
    // Parsing stops at the next space: "ready 2097153 49152" gives 2097153.
    return static_cast<std::uint32_t>(std::strtoul(line.c_str() + std::strlen("ready "), nullptr, 10));
}

// --- RawWindow, Server --------------------------------------------------------------------------

RawWindow::RawWindow(std::string_view title, bool mapped) : connection_(Connect()) {
    window_ = CreateWindow(connection_, title, {}, mapped);
}

// The server destroys a client's windows when its connection closes, so the window needs no call
// of its own.
RawWindow::~RawWindow() { xcb_disconnect(connection_); }

// root_ is read through connection_, so connection_ must stay declared first in the class.
Server::Server() : connection_(Connect()), root_(RootOf(connection_)) {}

Server::~Server() { xcb_disconnect(connection_); }

xcb_atom_t Server::Atom(std::string_view name) const { return InternAtom(connection_, name); }

void Server::Sync() const { SyncWith(connection_); }

xcb_window_t Server::NewWindow(xcb_window_t parent, std::uint16_t width, std::uint16_t height) const {
    // Qualified because the member of the same name hides the free function here.
    return vorlane_x11_test::NewWindow(connection_, parent, 0, 0, width, height);
}

std::vector<xcb_window_t> Server::Stack() const {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

std::optional<xcb_window_t> Server::WindowProperty(xcb_window_t window, xcb_atom_t property) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // An absent property, or one of another type, comes back with an empty value; four bytes are
    // exactly one window id.
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return std::nullopt;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

void Server::SetWindowProperty(xcb_window_t window, xcb_atom_t property, xcb_window_t value) const {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_WINDOW, 32, 1, &value);
    Sync();
}

xcb_window_t Server::Focus() const {
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    // The result need not be a window: after TearDown's reset it is XCB_INPUT_FOCUS_POINTER_ROOT.
    // A failed reply reads the same as no focus.
    return focus ? focus->focus : XCB_NONE;
}

}  // namespace vorlane_x11_test
