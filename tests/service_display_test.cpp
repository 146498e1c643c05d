// The installed service end to end on an X display of its own, with the real squeeze tool,
// its report box and the watcher's foreground test: real processes and real time.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/window.h"
#include "tests/device_fixture.h"
#include "tests/support/title_watch.h"
#include "tests/support/xcb_calls.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vorlane_test::Child;
using vorlane_test::ReadFile;
using vorlane_test::RunShell;
using vorlane_test::TempDevice;
using vorlane_test::WaitUntil;

constexpr const char* kReportTitle = "Kestrine Hibernate 1.30";
constexpr const char* kWindowProgram = "/usr/bin/xlogo";
constexpr const char* kBoxLibrary = "libvorlane_qtbox.so";

// The platform keeps one connection for the process's life, so the tests of one run share
// a display, started with the first of them.
const std::optional<std::string>& TestDisplay() {
    static const vorlane_test::Xvfb xvfb;
    return xvfb.Display();
}

// A device with the service and the registry tool, whose programs all run on the test's
// display, as does this process's own look at the windows.
class ServiceOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestDisplay()) GTEST_SKIP() << "no test display: Xvfb is not installed";
        ::setenv("DISPLAY", TestDisplay()->c_str(), 1);
        device.InstallService();
    }

    void SetValue(const std::string& key, const std::string& name, const std::string& text) const {
        ASSERT_EQ(device.Reg("add '" + vorlane_test::kVorlaneKey + key + "' /v '" + name + "' /t REG_SZ /d '" + text +
                             "' /f"),
                  0);
    }
    bool HasValue(const std::string& key, const std::string& name) const {
        return device.Reg("query '" + vorlane_test::kVorlaneKey + key + "' /v '" + name + "'") == 0;
    }

    // The process table is the machine's: names of this test's own keep other tests'
    // services from choosing by its programs or terminating them, and the other way round.
    static std::string OwnName(const std::string& stem) { return stem + "-" + std::to_string(::getpid()) + ".exe"; }

    // A copy of `program` in the device under `name`, which the process table then shows.
    fs::path InstallCopy(const fs::path& program, const std::string& name) const {
        fs::copy_file(program, device.windows() / name, fs::copy_options::overwrite_existing);
        return device.windows() / name;
    }

    static std::string DisplayVariable() { return "DISPLAY=" + TestDisplay().value_or(""); }

    TempDevice device;
};

// The squeeze tool runs in every cycle; the page-out tool must not.
class X11ServiceSqueeze : public ServiceOnDisplay {
protected:
    void SetUp() override {
        ServiceOnDisplay::SetUp();
        if (IsSkipped()) return;
        if (!fs::exists(vorlane_test::BuildPrograms() / kBoxLibrary)) GTEST_SKIP() << "no box library: Qt 6 was not found";
        device.InstallProgram(kBoxLibrary);
        // The real squeeze under a name of its own, run by a Drowsel.exe that notes whether
        // "MemoryTotal" was written before it, the squeeze's exit status and whether
        // "MemoryTotalWas" came before it ended; it removes both figures first, so that the
        // service must write them again.
        device.InstallProgram("Drowsel.exe");
        fs::rename(device.windows() / "Drowsel.exe", device.windows() / "squeeze.exe");
        const std::string figures = device.RegCommand() + " query '" + vorlane_test::kVorlaneKey + "Memory_Watch' /v ";
        const std::string remove = device.RegCommand() + " delete '" + vorlane_test::kVorlaneKey + "Memory_Watch' /v ";
        device.InstallScript(
            "Drowsel.exe",
            "if " + figures + "MemoryTotal >/dev/null 2>&1; then before=yes; else before=no; fi\n" +
                remove + "MemoryTotal /f >/dev/null 2>&1\n" +
                remove + "MemoryTotalWas /f >/dev/null 2>&1\n" +
                "'" + (device.windows() / "squeeze.exe").string() + "' 2>>'" + Errors().string() + "'\n" +
                "status=$?\n" +
                "if " + figures + "MemoryTotalWas >/dev/null 2>&1; then after=yes; else after=no; fi\n" +
                "echo \"MemoryTotal=$before exit=$status MemoryTotalWas=$after\" >> '" + Log().string() + "'");
        device.InstallScript("Hibernate.exe", "echo Hibernate.exe >> '" + Log().string() + "'");
    }

    fs::path Log() const { return device.root() / "runs.log"; }
    fs::path Errors() const { return device.root() / "squeeze.err"; }
    long Runs() const {
        const std::string log = ReadFile(Log());
        return std::count(log.begin(), log.end(), '\n');
    }
    std::string Trace() const { return "runs:\n" + ReadFile(Log()) + "squeeze's standard error:\n" + ReadFile(Errors()); }
};

TEST_F(X11ServiceSqueeze, ClosesTheReportBoxSoThatTheToolEndsWithZeroAndTheCycleGoesOn) {
    SetValue("Settings", "Time", "11");  // the shortest period: 10 ends the service at start
    const std::string listed = OwnName("listed");
    SetValue("Exept", "Index", "1");
    SetValue("Exept", "1", listed);
    Child program(InstallCopy("/bin/sleep", listed), {"120"});
    // The closer may take the box within milliseconds of its coming: only a watch from the
    // box's creation on is sure to see it.
    const vorlane_test::TitleWatch boxes(*TestDisplay(), kReportTitle);
    ASSERT_TRUE(boxes.Watching());
    // A bounded device keeps the real squeeze short and the machine's memory its own.
    Child service(device.windows() / "Vorlane.exe", {}, {DisplayVariable(), "VORLANE_DEVICE_MEMORY=256M"});

    std::optional<std::chrono::steady_clock::time_point> firstEnded;
    for (std::size_t cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // The second cycle comes one period (11 s) after the first tool ended.
        ASSERT_TRUE(WaitUntil(cycle == 1 ? 15 : 30, [&] { return boxes.Sightings().size() >= cycle; }))
            << "no report box\n" << Trace();
        const auto box = [&] { return boxes.Sightings().at(cycle - 1); };
        if (firstEnded) {
            EXPECT_GE(box().shown - *firstEnded, 10s) << "the service did not sleep its period";
        }
        // The closer hears of the box as it comes; a loaded machine is given some more.
        ASSERT_TRUE(WaitUntil(5, [&] { return box().gone.has_value(); })) << "the box stays";
        EXPECT_LT(*box().gone - box().shown, 2s);
        ASSERT_TRUE(WaitUntil(5, [&] { return Runs() == static_cast<long>(cycle); })) << "the squeeze did not end\n" << Trace();
        if (!firstEnded) firstEnded = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitUntil(5, [&] { return HasValue("Memory_Watch", "MemoryTotalWas"); }))
            << "no figure after the tool";
    }
    EXPECT_EQ(ReadFile(Log()),
              "MemoryTotal=yes exit=0 MemoryTotalWas=no\n"
              "MemoryTotal=yes exit=0 MemoryTotalWas=no\n")
        << Trace();
    EXPECT_EQ(boxes.Sightings().size(), 2u) << "a box came without a cycle";
    EXPECT_FALSE(service.WaitFor(0)) << "the service ended";
}

// A window of another program that says it takes the close request and never acts on it.
// It has no title until another top-level window is shown; from then on it carries `title`
// and keeps itself above every other window, so that a look for the title finds it first.
class DeafWindow {
public:
    DeafWindow(const std::string& display, std::string title) : title_(std::move(title)) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) return;
        const xcb_window_t root = vorlane_test::RootOf(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &events);
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, 20, 20, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        protocols_ = vorlane_test::InternAtom(connection_, "WM_PROTOCOLS");
        deleteWindow_ = vorlane_test::InternAtom(connection_, "WM_DELETE_WINDOW");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, protocols_, XCB_ATOM_ATOM, 32, 1, &deleteWindow_);
        xcb_map_window(connection_, window_);
        vorlane_test::SyncWith(connection_);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (stop_ >= 0) reader_ = std::thread([this] { Run(); });
    }
    ~DeafWindow() {
        if (reader_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
            reader_.join();
        }
        if (stop_ >= 0) ::close(stop_);
        xcb_disconnect(connection_);
    }
    DeafWindow(const DeafWindow&) = delete;
    DeafWindow& operator=(const DeafWindow&) = delete;

    bool Shown() const { return reader_.joinable(); }
    int CloseRequests() const { return closeRequests_; }
    // Whether its program still has its connection to the display.
    bool Connected() const {
        vorlane_test::SyncWith(connection_);
        return xcb_connection_has_error(connection_) == 0;
    }

private:
    void Run() {
        pollfd ready[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            while (const vorlane_test::Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) Handle(*event);
            if (xcb_connection_has_error(connection_) != 0) return;
            if (::poll(ready, 2, -1) < 0 || (ready[1].revents & POLLIN) != 0) return;
        }
    }

    void Handle(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7F) {
            case XCB_MAP_NOTIFY:
                if (reinterpret_cast<const xcb_map_notify_event_t&>(event).window != window_) RaiseWithTitle();
                break;
            case XCB_CONFIGURE_NOTIFY:
                if (titled_ && reinterpret_cast<const xcb_configure_notify_event_t&>(event).window != window_) RaiseWithTitle();
                break;
            case XCB_CLIENT_MESSAGE: {
                const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
                if (message.type == protocols_ && message.data.data32[0] == deleteWindow_) ++closeRequests_;
                break;
            }
            default:
                break;  // its own changes, and errors once its window has been destroyed
        }
    }

    void RaiseWithTitle() {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        if (!titled_) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, vorlane_test::InternAtom(connection_, "_NET_WM_NAME"),
                                vorlane_test::InternAtom(connection_, "UTF8_STRING"), 8,
                                static_cast<std::uint32_t>(title_.size()), title_.data());
            titled_ = true;
        }
        xcb_flush(connection_);
    }

    const std::string title_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
    bool titled_ = false;  // the reader's own
    std::atomic<int> closeRequests_ = 0;
    int stop_ = -1;
    std::thread reader_;
};

TEST_F(X11ServiceSqueeze, DestroysAWindowOfTheTitleThatIgnoresTheCloseRequestAndThenClosesTheBoxBelowIt) {
    SetValue("Settings", "Time", "450");  // one cycle
    const std::string listed = OwnName("listed");
    SetValue("Exept", "Index", "1");
    SetValue("Exept", "1", listed);
    Child program(InstallCopy("/bin/sleep", listed), {"120"});
    const vorlane_test::TitleWatch windows(*TestDisplay(), kReportTitle);
    ASSERT_TRUE(windows.Watching());
    const DeafWindow deaf(*TestDisplay(), kReportTitle);
    ASSERT_TRUE(deaf.Shown());
    Child service(device.windows() / "Vorlane.exe", {}, {DisplayVariable(), "VORLANE_DEVICE_MEMORY=256M"});

    // The report box, then the deaf window above it.
    ASSERT_TRUE(WaitUntil(15, [&] { return windows.Sightings().size() >= 2; })) << "no report box\n" << Trace();
    // The closer asks the deaf window at one look, destroys it at the next and closes the box
    // at the one after; a loaded machine is given some more.
    EXPECT_TRUE(WaitUntil(5, [&] {
        const auto sightings = windows.Sightings();
        return std::all_of(sightings.begin(), sightings.end(), [](const auto& s) { return s.gone.has_value(); });
    })) << "a window of the title stays";
    EXPECT_GE(deaf.CloseRequests(), 1) << "destroyed without being asked";
    EXPECT_TRUE(deaf.Connected()) << "the deaf window's program was cut off the display";
    ASSERT_TRUE(WaitUntil(5, [&] { return Runs() == 1; })) << "the squeeze did not end\n" << Trace();
    EXPECT_EQ(ReadFile(Log()), "MemoryTotal=yes exit=0 MemoryTotalWas=no\n") << Trace();
    EXPECT_EQ(windows.Sightings().size(), 2u);
    EXPECT_FALSE(service.WaitFor(0)) << "the service ended";
}

// --- Boxes without an owner ----------------------------------------------------------------

struct LoneBox {
    const char* name;
    const char* program;  // run alone: the service without its Settings key, or the squeeze tool
    const char* language;  // LANGUAGE of the program
    const char* title;
    int status;  // the program's exit code once its box is dismissed
};

void PrintTo(const LoneBox& box, std::ostream* out) { *out << box.name; }

class X11ServiceAndToolBoxes : public ServiceOnDisplay, public ::testing::WithParamInterface<LoneBox> {
protected:
    void SetUp() override {
        ServiceOnDisplay::SetUp();
        if (IsSkipped()) return;
        if (!fs::exists(vorlane_test::BuildPrograms() / kBoxLibrary)) GTEST_SKIP() << "no box library: Qt 6 was not found";
        if (RunShell("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
        device.InstallProgram(kBoxLibrary);
        device.InstallProgram("Drowsel.exe");
        device.InstallCatalogues();
        ASSERT_EQ(device.Reg("delete '" + vorlane_test::kVorlaneKey + "Settings' /f"), 0);
        x_ = xcb_connect(TestDisplay()->c_str(), nullptr);
    }
    void TearDown() override {
        if (x_ != nullptr) xcb_disconnect(x_);
    }

    xcb_connection_t* x_ = nullptr;
};

TEST_P(X11ServiceAndToolBoxes, ShowTheirTitleInTheLanguageWithinTheDevicesWidthCentredOnTheScreen) {
    const LoneBox& lone = GetParam();
    ASSERT_EQ(xcb_connection_has_error(x_), 0);
    const auto screen = vorlane_test::AreaOf(x_, vorlane_test::RootOf(x_));
    ASSERT_TRUE(screen);
    Child program(device.windows() / lone.program, {},
                  {DisplayVariable(), "VORLANE_DEVICE_MEMORY=256M", std::string("LANGUAGE=") + lone.language});
    std::vector<xcb_window_t> shown;
    if (!WaitUntil(15, [&] { return !(shown = vorlane_test::ShownWindows(x_, lone.title)).empty(); })) {
        // The squeeze reports only after a refused probe, which a machine short of memory
        // may not reach.
        const auto status = program.WaitFor(0);
        if (status && std::string(lone.program) == "Drowsel.exe") GTEST_SKIP() << "the squeeze ended without a report";
        FAIL() << "no box titled \"" << lone.title << "\"";
    }
    const auto area = vorlane_test::AreaOf(x_, shown.front());
    ASSERT_TRUE(area);
    EXPECT_LE(area->width, 240);
    EXPECT_GE(area->x, 0);
    EXPECT_GE(area->y, 0);
    EXPECT_LE(area->x + area->width, screen->width);
    EXPECT_LE(area->y + area->height, screen->height);
    EXPECT_NEAR(area->x + area->width / 2, screen->width / 2, 1);
    EXPECT_NEAR(area->y + area->height / 2, screen->height / 2, 1);

    ASSERT_EQ(RunShell("xdotool windowfocus --sync " + std::to_string(shown.front()) + " key Return"), 0);
    const auto status = program.WaitFor(10);
    ASSERT_TRUE(status) << "the program still runs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == lone.status) << "wait status " << *status;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, X11ServiceAndToolBoxes,
    ::testing::Values(LoneBox{"ServiceInRussian", "Vorlane.exe", "ru", "Ошибка!!!", 78},
                      LoneBox{"ServiceInEnglish", "Vorlane.exe", "en", "Error!!!", 78},
                      LoneBox{"ServiceInAnUncoveredLanguage", "Vorlane.exe", "de", "Ошибка!!!", 78},
                      LoneBox{"SqueezeReportInEnglishKeepsItsTitle", "Drowsel.exe", "en", kReportTitle, 0}),
    [](const auto& row) { return row.param.name; });

// The service cycles with a page-out tool that does nothing and watches two programs.
class X11ServiceWatcher : public ServiceOnDisplay {
protected:
    void SetUp() override {
        ServiceOnDisplay::SetUp();
        if (IsSkipped()) return;
        if (::access(kWindowProgram, X_OK) != 0) GTEST_SKIP() << kWindowProgram << " is not installed";
        if (RunShell("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
        device.InstallScript("Hibernate.exe", "exit 0");
        SetValue("Settings", "Time", "450");
    }

    std::optional<platform::WindowId> WaitForWindow(std::u16string_view title) const {
        std::optional<platform::WindowId> window;
        WaitUntil(10, [&] { return (window = platform::FindWindow(title)).has_value(); });
        return window;
    }

    // With no window manager the window that has the input focus is in the foreground.
    static bool Focus(platform::WindowId window) {
        if (RunShell("xdotool windowfocus " + std::to_string(window.value) + " 2>/dev/null") != 0) return false;
        return WaitUntil(5, [&] { return platform::GetForegroundWindow() == window; });
    }
};

TEST_F(X11ServiceWatcher, SparesTheProgramInTheForegroundAndTerminatesItOnceItIsInTheBackground) {
    const std::string watchedName = OwnName("watched");
    const std::string windowless = OwnName("windowless");
    // A pass looks at value "2" before value "1": the windowless program's end tells that
    // the pass has looked at the watched one.
    SetValue("ExeptBack", "Index", "2");
    SetValue("ExeptBack", "2", watchedName);
    SetValue("ExeptBack", "1", windowless);
    const fs::path quiet = "/dev/null";
    Child watched(InstallCopy(kWindowProgram, watchedName), {"-title", "Watched"}, {DisplayVariable()}, quiet);
    Child other(kWindowProgram, {"-title", "Other"}, {DisplayVariable()}, quiet);
    Child bystander(InstallCopy("/bin/sleep", windowless), {"60"});
    const auto watchedWindow = WaitForWindow(u"Watched");
    const auto otherWindow = WaitForWindow(u"Other");
    ASSERT_TRUE(watchedWindow && otherWindow) << "the windows did not come";
    ASSERT_TRUE(Focus(*watchedWindow));

    Child service(device.windows() / "Vorlane.exe", {}, {DisplayVariable()});
    // The first pass comes 10 s after start.
    ASSERT_TRUE(bystander.WaitFor(15)) << "no watcher pass";
    EXPECT_FALSE(watched.WaitFor(0)) << "the program in the foreground was terminated";

    ASSERT_TRUE(Focus(*otherWindow));
    const auto status = watched.WaitFor(12);
    ASSERT_TRUE(status) << "the program in the background still runs";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_FALSE(other.WaitFor(0)) << "an unwatched program was terminated";
    EXPECT_FALSE(service.WaitFor(0)) << "the service ended";
}

}  // namespace
