/*
 * Shows message boxes on a live X display and checks how they close, which window they belong to
 * and where they lie. MessageBox blocks until its box is dismissed, so BoxThread runs it on a
 * thread of its own, or a child process does, while the test finds the window by its title and
 * ends it through FindWindow and DestroyWindow. Boxes come and go on their own time, so the tests
 * poll with WaitUntil before they look. The placement tests compare the box's area with one
 * computed from its owner or the screen.
 */
#include "platform/message_box.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "platform/linux/device.h"
#include "platform/linux/window_own.h"
#include "platform/linux/window_x11.h"
#include "tests/support/xcb_calls.h"
#include "platform/linux/x11_test_programs.h"

namespace {

using namespace vorlane_x11_test;
namespace x11 = platform::linux_host::x11;

// A box shown on a thread of its own; closed from here, should the test leave it open.
class BoxThread {
public:
    // The thread starts inside the initialiser list and uses the other members, so thread_ has to
    // stay the last one declared. The answer is stored before done_, so whoever sees Done() return
    // true can read it.
    BoxThread(std::optional<platform::WindowId> owner, std::u16string caption, std::uint32_t type,
              std::u16string text = u"Текст окна")
        : caption_(std::move(caption)), text_(std::move(text)), thread_([this, owner, type] {
              answer_ = platform::MessageBox(owner, text_, caption_, type);
              done_ = true;
          }) {}

    // The box may not be on the display yet when a test ends early, so the lookup is repeated
    // until the call has returned. It goes by caption: another open box with the same caption
    // could be closed instead. The join then waits for as long as the box stays open, since the
    // thread uses this object.
    ~BoxThread() {
        WaitUntil([this] {
            if (const auto window = platform::FindWindow(caption_); window && !done_) platform::DestroyWindow(*window);
            return done_.load();
        });
        thread_.join();
    }

    bool Done() const { return done_; }
    // Stays 0 until the box has ended.
    int Answer() const { return answer_; }

private:
    std::u16string caption_;
    std::u16string text_;
    std::atomic<bool> done_ = false;
    std::atomic<int> answer_ = 0;
    std::thread thread_;
};

// Gives none when no window with the title turns up within ten seconds.
std::optional<x11::Window> ShownWithTitle(std::string_view utf8) {
    std::optional<x11::Window> window;
    WaitUntil([&] { return (window = x11::FindByTitle(utf8)).has_value(); }, 10s);
    return window;
}

class X11MessageBox : public X11Test {};

TEST_F(X11MessageBox, BoxesOfTwoThreadsAreOpenAtOnceAndEndOneByOne) {
    BoxThread first(std::nullopt, u"Ошибка!!!", platform::MB_OK | platform::MB_ICONERROR);
    BoxThread second(std::nullopt, u"Kestrine Hibernate 1.30", platform::MB_OK | platform::MB_ICONINFORMATION);
    // These waits also prove that real boxes are up: without a display or the box library,
    // MessageBox returns IDOK at once, and the answers below would look the same.
    ASSERT_TRUE(ShownWithTitle("Ошибка!!!"));
    ASSERT_TRUE(ShownWithTitle("Kestrine Hibernate 1.30"));

    const auto firstBox = platform::FindWindow(u"Ошибка!!!");
    ASSERT_TRUE(firstBox);
    EXPECT_EQ(platform::GetWindowThreadProcessId(*firstBox), static_cast<std::uint32_t>(::getpid()));
    EXPECT_TRUE(platform::DestroyWindow(*firstBox));
    EXPECT_TRUE(WaitUntil([&] { return first.Done(); }));
    EXPECT_EQ(first.Answer(), platform::IDOK);
    // The window may outlast the return of the call for a moment, so its end is waited for as
    // well.
    EXPECT_TRUE(WaitUntil([] { return !x11::FindByTitle("Ошибка!!!"); }));

    // Closing the first box must leave the second one open, so its thread is still inside
    // MessageBox.
    EXPECT_FALSE(second.Done());
    const auto secondBox = platform::FindWindow(u"Kestrine Hibernate 1.30");
    ASSERT_TRUE(secondBox);
    EXPECT_TRUE(platform::DestroyWindow(*secondBox));
    EXPECT_TRUE(WaitUntil([&] { return second.Done(); }));
    EXPECT_EQ(second.Answer(), platform::IDOK);
}

TEST_F(X11MessageBox, ABoxClosedByAnotherProcessReturnsAndItsProgramEnds) {
    Child child("box Kestrine Hibernate 1.30");
    // The lookup here has to reach a window that belongs to another process, which the process id
    // below confirms.
    std::optional<platform::WindowId> box;
    ASSERT_TRUE(WaitUntil([&] { return (box = platform::FindWindow(u"Kestrine Hibernate 1.30")).has_value(); }, 10s));
    EXPECT_EQ(platform::GetWindowThreadProcessId(*box), static_cast<std::uint32_t>(child.Pid()));

    EXPECT_TRUE(platform::DestroyWindow(*box));
    // The child reports once its box has closed; its exit code is checked after that, and whatever
    // else it wrote is shown on a failure.
    EXPECT_EQ(child.ReadLine(), "answer 1");
    EXPECT_EQ(child.Wait(), 0) << child.Rest();
}

struct Owner {
    const char* name;
    bool ownWindow;  // one of this process's own windows that is shown on the display
};

class X11OwnedMessageBox : public X11Test, public ::testing::WithParamInterface<Owner> {};

// The owner comes in two forms: the X11 number of a window, which MessageBox takes as it stands,
// or the id of an own window, which it first has to turn into the X11 window registered for it.
// Both must end at the same window, shown.Id(). The box is declared after its owners and is
// therefore closed before they go.
TEST_P(X11OwnedMessageBox, StaysWithItsOwner) {
    const RawWindow shown("Owner window");
    std::optional<platform::linux_host::OwnWindow> own;
    platform::WindowId owner{shown.Id()};
    if (GetParam().ownWindow) {
        own.emplace(u"Owner window", platform::linux_host::OwnWindowHandlers{});
        ASSERT_TRUE(own->SetX11Window(shown.Id()));
        owner = own->Id();
    }
    const BoxThread box(owner, u"Owned box", platform::MB_OK);
    const auto window = ShownWithTitle("Owned box");
    ASSERT_TRUE(window);
    const Server server;
    // The box's window exists a moment before it is shown and tied to its owner.
    EXPECT_TRUE(WaitUntil([&] { return server.WindowProperty(*window, XCB_ATOM_WM_TRANSIENT_FOR) == shown.Id(); }));
}

INSTANTIATE_TEST_SUITE_P(Owners, X11OwnedMessageBox,
                         ::testing::Values(Owner{"AnotherClientsWindow", false}, Owner{"OwnWindow", true}),
                         [](const auto& param) { return param.param.name; });

// --- The device's form ---------------------------------------------------------------------

using vorlane_test::Area;

std::optional<Area> AreaOf(const Server& server, xcb_window_t window) {
    return vorlane_test::AreaOf(server.Connection(), window);
}

// A window of the test's own at `area`, shown.
xcb_window_t ShowOwner(const Server& server, const Area& area) {
    const xcb_window_t window = server.NewWindow(server.Root(), static_cast<std::uint16_t>(area.width),
                                                 static_cast<std::uint16_t>(area.height));
    const std::uint32_t place[] = {static_cast<std::uint32_t>(area.x), static_cast<std::uint32_t>(area.y)};
    // The values must follow the order of the mask bits, x before y. The window is placed before
    // it is mapped, so it is not seen elsewhere first.
    xcb_configure_window(server.Connection(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_map_window(server.Connection(), window);
    // xcb buffers requests, and the box asks about its owner over another connection, so the
    // window has to be in place before this returns.
    server.Sync();
    return window;
}

// Where a box of `width` × `height` centred on `around` lies once it is moved onto a screen
// of `screen`.
Area CentredOnScreen(const Area& around, int width, int height, const Area& screen) {
    // An owner at 700, 450 of 240 × 320 with a box of 240 × 100 gives 700, 560; on a screen of 800
    // × 600 that is moved to 560, 500. The box must not be larger than the screen, as std::clamp
    // needs its lower limit to be no greater than the upper.
    const int x = around.x + (around.width - width) / 2;
    const int y = around.y + (around.height - height) / 2;
    return {std::clamp(x, 0, screen.width - width), std::clamp(y, 0, screen.height - height), width, height};
}

// The widest a box may be, in pixels, whatever its text.
constexpr int kFormWidth = 240;

struct Placement {
    const char* name;
    std::optional<Area> owner;  // none: a box of the service or of a tool
    std::u16string caption;
    std::u16string text;
    std::uint32_t type;
};

// GoogleTest finds this by argument type and prints the name; without it a failure would show the
// raw bytes of the struct.
void PrintTo(const Placement& placement, std::ostream* out) { *out << placement.name; }

class X11BoxInTheForm : public X11Test, public ::testing::WithParamInterface<Placement> {};

TEST_P(X11BoxInTheForm, FitsTheDevicesWidthAndLiesCentredOnItsOwnerAndOnTheScreen) {
    const Placement& placement = GetParam();
    // Owns the connection that the owner window is made on, and X destroys a client's windows when
    // it disconnects. Declared before the box, it outlasts it.
    const Server server;
    const auto screen = AreaOf(server, server.Root());
    ASSERT_TRUE(screen);
    std::optional<platform::WindowId> owner;
    if (placement.owner) owner = platform::WindowId{ShowOwner(server, *placement.owner)};
    const BoxThread box(owner, placement.caption, placement.type, placement.text);
    const std::string title = platform::linux_host::ToUtf8(placement.caption);
    std::vector<xcb_window_t> shown;
    ASSERT_TRUE(WaitUntil([&] { return !(shown = vorlane_test::ShownWindows(server.Connection(), title)).empty(); }, 10s))
        << "no box";
    // Read once, so the box has to be at its final place when it is shown.
    const auto area = AreaOf(server, shown.front());
    ASSERT_TRUE(area);

    EXPECT_LE(area->width, kFormWidth);
    EXPECT_GT(area->height, 0);
    EXPECT_GE(area->x, 0);
    EXPECT_GE(area->y, 0);
    EXPECT_LE(area->x + area->width, screen->width);
    EXPECT_LE(area->y + area->height, screen->height);
    const Area expected = CentredOnScreen(placement.owner.value_or(*screen), area->width, area->height, *screen);
    // One pixel of tolerance covers the rounding when the spare width is odd: 785 pixels halve to
    // 392 or 393.
    EXPECT_NEAR(area->x, expected.x, 1);
    EXPECT_NEAR(area->y, expected.y, 1);
}

constexpr std::u16string_view kLongText = u"Не допустимое значение. Установленно значение по умолчанию 15";
constexpr std::u16string_view kShortText = u"Служба не найдена.";
// Windows line ends, two blank lines in a row and a link.
constexpr std::u16string_view kReport =
    u"194608 KB free (before)\r\n194112 KB free (after)\r\n_____________________\r\n-496 KB released\r\n\r\n\r\n"
    u"More Software:\r\nhttps://vorlane.example/";
// One passage four times without a line break, so it has to be wrapped to stay within the width.
constexpr std::u16string_view kLongerThanTheScreen =
    u"Ошибка!Не найден RegKey!Программа завершена. Ошибка!Не найден RegKey!Программа завершена. "
    u"Ошибка!Не найден RegKey!Программа завершена. Ошибка!Не найден RegKey!Программа завершена.";

// Covers boxes with and without an owner. The owner of 600 × 100 is wider than the box may be: a
// box of 240 has to start at 50 + 180 = 230, not at the owner's edge. The one at 700, 450 tests
// the move back onto the screen where the centred place would stick out.
INSTANTIATE_TEST_SUITE_P(
    Boxes, X11BoxInTheForm,
    ::testing::Values(
        Placement{"ServiceLongText", std::nullopt, u"Ошибка!!!", std::u16string(kLongText), platform::MB_OK},
        Placement{"ServiceShortText", std::nullopt, u"Ошибка! - Vorlane", std::u16string(kShortText), platform::MB_OK},
        Placement{"ServiceManyLines", std::nullopt, u"Ошибка!!!", std::u16string(kLongerThanTheScreen), platform::MB_OK},
        Placement{"SqueezeReport", std::nullopt, u"Kestrine Hibernate 1.30", std::u16string(kReport),
                  platform::MB_OK | platform::MB_ICONINFORMATION},
        Placement{"OwnedLongText", Area{300, 150, 240, 320}, u"Ошибка", std::u16string(kLongText), platform::MB_OK},
        Placement{"OwnedShortText", Area{0, 0, 240, 320}, u"Ошибка", std::u16string(kShortText), platform::MB_OK},
        Placement{"OwnedWithIconNearTheRightEdge", Area{700, 450, 240, 320}, u"Ошибка", std::u16string(kLongText),
                  platform::MB_OK | platform::MB_ICONERROR},
        Placement{"OwnedByAWindowWiderThanTheBox", Area{50, 40, 600, 100}, u"ВНИМАНИЕ",
                  u"Этот приложение уже находится в списке исключений", platform::MB_OK}),
    [](const auto& row) { return row.param.name; });

}  // namespace
