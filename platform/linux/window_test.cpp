/*
 * Checks the window calls of the platform against an X display, windows of other programs and
 * windows of this process. Child runs a helper program that reports line by line, RawWindow makes
 * a plain X window in this process, and Server gives a connection through which a test rearranges
 * the display. A test makes its change, waits for a round trip so that the server has handled it,
 * and then looks at the result through the platform's functions. The tests of a lost display and
 * of no display have a child make the calls and compare the lines it prints.
 */
#include "platform/window.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/device.h"
#include "platform/linux/window_own.h"
#include "platform/linux/x11_test_programs.h"
#include "tests/support/xcb_calls.h"

namespace {

using namespace vorlane_x11_test;
using platform::linux_host::OwnWindow;
using platform::linux_host::OwnWindowHandlers;

const std::uint32_t kOurPid = static_cast<std::uint32_t>(::getpid());

// Builds the line that the receiver child prints for a message, so that tests can compare whole
// lines.
std::string Message(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    return "message " + std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam);
}

// --- Finding windows by title -------------------------------------------------------------

struct NearMiss {
    const char* name;
    std::u16string title;
};

class X11FindWindowNearMiss : public X11Test, public ::testing::WithParamInterface<NearMiss> {};

TEST_P(X11FindWindowNearMiss, FindsOnlyTheExactTitle) {
    Child child("window Отчёт Kestrine 1.30");
    // The child's first line tells that its window is up; a search before that could miss it.
    ASSERT_TRUE(child.ReadLine());
    // The exact title has to match first, or the near miss below could fail simply because no
    // window is there.
    EXPECT_TRUE(platform::FindWindow(u"Отчёт Kestrine 1.30"));
    EXPECT_FALSE(platform::FindWindow(GetParam().title));
}

// Each title differs from the window's in one respect: the last character missing, a space added
// at the end, lower case, or a single word out of the middle.
INSTANTIATE_TEST_SUITE_P(Titles, X11FindWindowNearMiss,
                         ::testing::Values(NearMiss{"Prefix", u"Отчёт Kestrine 1.3"},
                                           NearMiss{"Longer", u"Отчёт Kestrine 1.30 "},
                                           NearMiss{"OtherCase", u"отчёт kestrine 1.30"},
                                           NearMiss{"Part", u"Kestrine"}),
                         [](const auto& param) { return param.param.name; });

class X11Windows : public X11Test {};

TEST_F(X11Windows, FindWindowFindsAnotherProcessWindowUntilItIsGone) {
    auto child = std::make_unique<Child>("window Kestrine Hibernate 1.30");
    const auto ready = child->ReadLine();
    ASSERT_TRUE(ready);
    const auto window = platform::FindWindow(u"Kestrine Hibernate 1.30");
    ASSERT_TRUE(window);
    // A window that is not one of the process's own windows goes by its plain X id.
    EXPECT_EQ(window->value, ReadyWindow(*ready));
    EXPECT_EQ(platform::GetWindowThreadProcessId(*window), static_cast<std::uint32_t>(child->Pid()));
    child.reset();
    // The server removes the windows of an ended program in its own time, so the title is polled
    // for.
    EXPECT_TRUE(WaitUntil([] { return !platform::FindWindow(u"Kestrine Hibernate 1.30"); }));
    // The old id is still in hand; asking for its owner must now give nothing rather than the
    // former process.
    EXPECT_FALSE(platform::GetWindowThreadProcessId(*window));
}

// Latin-1 writes é as one byte and UTF-8 as two, so the title matches only when the name is
// converted before it is compared.
TEST_F(X11Windows, FindWindowReadsALatin1WindowName) {
    Child child("window-latin1 Café Zürich");
    ASSERT_TRUE(child.ReadLine());
    EXPECT_TRUE(platform::FindWindow(u"Café Zürich"));
}

TEST_F(X11Windows, FindWindowGivesTheTopMostOfTwoWindowsWithOneTitle) {
    const RawWindow lower("Twice");
    // X places a new window above its siblings, so the second one made is the top-most.
    const RawWindow upper("Twice");
    EXPECT_EQ(platform::FindWindow(u"Twice")->value, upper.Id());
}

// What a reparenting window manager arranges: it redirects the root's children, puts each
// client it manages into a frame of its own and marks the client with WM_STATE.
class WindowManager : public Server {
public:
    WindowManager() {
        // The server grants this selection on the root to one client at a time and refuses it to a
        // second; it ends with the connection.
        const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_change_window_attributes(Connection(), Root(), XCB_CW_EVENT_MASK, &redirect);
        Sync();
    }
    ~WindowManager() {
        // A property of the root outlasts the connection that set it. Left there, it would give a
        // later search a stack of clients that are gone.
        xcb_delete_property(Connection(), Root(), Atom("_NET_CLIENT_LIST_STACKING"));
        Sync();
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Puts the client into a new frame and returns the frame's id. The client keeps its own id and
    // title, which is what the searches must find.
    xcb_window_t Frame(xcb_window_t client) const {
        const xcb_window_t frame = NewWindow(Root(), 300, 200);
        xcb_reparent_window(Connection(), client, frame, 5, 20);
        // WM_STATE consists of two 32-bit values: the state, here normal, and the icon window,
        // here none.
        const std::uint32_t normal[] = {1, XCB_NONE};
        xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, client, Atom("WM_STATE"), Atom("WM_STATE"), 32, 2,
                            normal);
        // The redirect holds back the requests of other clients but not those of the client that
        // selected it, so the frame is mapped at once.
        xcb_map_window(Connection(), frame);
        Sync();
        return frame;
    }
    // The clients bottom of the stack first.
    void ListStacking(const std::vector<xcb_window_t>& clients) const {
        // The format is 32 bits for each window id, and the length counts ids rather than bytes.
        xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, Root(), Atom("_NET_CLIENT_LIST_STACKING"),
                            XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(clients.size()), clients.data());
        Sync();
    }
};

// Whether the window manager keeps the stack of its clients on the root, or is found out by
// searching its frames.
class X11FindWindowManaged : public X11Test, public ::testing::WithParamInterface<bool> {};

TEST_P(X11FindWindowManaged, FindsTheClientInsideAFrame) {
    const RawWindow client("Managed client");
    // Made after the client: with the redirect already in place, the client's own map request
    // would be passed to the manager instead of being carried out.
    const WindowManager manager;
    manager.Frame(client.Id());
    if (GetParam()) manager.ListStacking({client.Id()});

    const auto window = platform::FindWindow(u"Managed client");
    ASSERT_TRUE(window);
    // The id must be that of the client and not of the frame around it.
    EXPECT_EQ(window->value, client.Id());
    EXPECT_EQ(platform::GetWindowThreadProcessId(*window), kOurPid);
}

TEST_P(X11FindWindowManaged, FindsAWindowThatWasNeverShown) {
    const RawWindow shown("Shown");
    const RawWindow hidden("Hidden", false);
    const WindowManager manager;
    manager.Frame(shown.Id());
    // The hidden window is left out of the list on purpose: a window the manager does not list
    // must be found all the same.
    if (GetParam()) manager.ListStacking({shown.Id()});

    EXPECT_EQ(platform::FindWindow(u"Hidden")->value, hidden.Id());
    EXPECT_EQ(platform::FindWindow(u"Shown")->value, shown.Id());
}

INSTANTIATE_TEST_SUITE_P(Stack, X11FindWindowManaged, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Listed" : "Searched"; });

TEST_F(X11Windows, FindWindowGivesTheTopMostOfTwoClientsInTheWindowManagersStack) {
    const RawWindow first("Twice managed");
    const RawWindow second("Twice managed");
    const WindowManager manager;
    manager.Frame(first.Id());
    manager.Frame(second.Id());
    // The second client was framed last, so its frame lies on top on the root, but the list names
    // the first as top-most. The list has to win.
    manager.ListStacking({second.Id(), first.Id()});  // raised since it was framed

    EXPECT_EQ(platform::FindWindow(u"Twice managed")->value, first.Id());
}

// --- Finding windows again after the display changed ---------------------------------------

// Each case looks once, changes the display through another client and looks again: the
// second look must see the change at once.
class X11FindWindowAfterAChange : public X11Test {
protected:
    // The server handles the requests of a connection in order, so once this reply is here, what
    // was sent before it on the same connection has been handled.
    static void Sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    // Sets a title of 8-bit units and syncs on the window's own connection. A round trip on
    // another connection would say nothing about when this request is handled.
    static void Name(const RawWindow& window, xcb_atom_t property, xcb_atom_t type, std::string_view title) {
        xcb_change_property(window.Connection(), XCB_PROP_MODE_REPLACE, window.Id(), property, type, 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
        Sync(window.Connection());
    }

    static std::optional<std::uint64_t> Find(std::u16string_view title) {
        const auto window = platform::FindWindow(title);
        return window ? std::optional<std::uint64_t>(window->value) : std::nullopt;
    }

    const Server server_;
};

TEST_F(X11FindWindowAfterAChange, SeesAWindowMadeSince) {
    // The miss matters as much as the later hit: a remembered "not found" must not outlive the
    // making of the window.
    EXPECT_FALSE(Find(u"Made since"));
    const RawWindow window("Made since");
    EXPECT_EQ(Find(u"Made since"), window.Id());
}

TEST_F(X11FindWindowAfterAChange, SeesANewUtf8Title) {
    const RawWindow window("Before");
    EXPECT_EQ(Find(u"Before"), window.Id());
    Name(window, server_.Atom("_NET_WM_NAME"), server_.Atom("UTF8_STRING"), "Après");
    // The old title has to stop matching as well, or a remembered title would pass unnoticed.
    EXPECT_FALSE(Find(u"Before"));
    EXPECT_EQ(Find(u"Après"), window.Id());
}

TEST_F(X11FindWindowAfterAChange, SeesANewPlainTitle) {
    const RawWindow window("Before");
    EXPECT_EQ(Find(u"Before"), window.Id());
    // The UTF-8 name takes precedence over WM_NAME, so it has to go before the plain one can
    // decide the title.
    xcb_delete_property(window.Connection(), window.Id(), server_.Atom("_NET_WM_NAME"));
    Name(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Plain");
    EXPECT_FALSE(Find(u"Before"));
    EXPECT_EQ(Find(u"Plain"), window.Id());
    // The step before also deleted a property; here a change of WM_NAME alone must be noticed.
    Name(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Plain again");
    EXPECT_FALSE(Find(u"Plain"));
    EXPECT_EQ(Find(u"Plain again"), window.Id());
}

TEST_F(X11FindWindowAfterAChange, SeesAWindowPutInsideAnotherAndBack) {
    const RawWindow outer("Outer");
    const RawWindow inner("Inner");
    EXPECT_EQ(Find(u"Inner"), inner.Id());
    // Inside a plain window the inner one is no longer top-level and carries no WM_STATE, so the
    // search must pass over it although it still exists with its title.
    xcb_reparent_window(inner.Connection(), inner.Id(), outer.Id(), 0, 0);
    Sync(inner.Connection());
    EXPECT_FALSE(Find(u"Inner"));
    // Back under the root it counts as top-level again, with the same id and title as before.
    xcb_reparent_window(inner.Connection(), inner.Id(), server_.Root(), 0, 0);
    Sync(inner.Connection());
    EXPECT_EQ(Find(u"Inner"), inner.Id());
}

TEST_F(X11FindWindowAfterAChange, SeesAClientThatAWindowManagerFramedSince) {
    const RawWindow client("Framed since");
    EXPECT_EQ(Find(u"Framed since"), client.Id());
    const WindowManager manager;
    const xcb_window_t frame = manager.Frame(client.Id());
    // The frame now bears the same title, 12 bytes long. The client has to be found all the same,
    // as it is the one marked with WM_STATE.
    xcb_change_property(manager.Connection(), XCB_PROP_MODE_REPLACE, frame, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 12,
                        "Framed since");
    manager.Sync();
    EXPECT_EQ(Find(u"Framed since"), client.Id());
}

TEST_F(X11FindWindowAfterAChange, SeesAWindowDestroyedSince) {
    const RawWindow window("Destroyed since");
    EXPECT_EQ(Find(u"Destroyed since"), window.Id());
    // The window goes while its connection stays open, so the end of a client cannot be what gives
    // the change away.
    xcb_destroy_window(window.Connection(), window.Id());
    Sync(window.Connection());
    EXPECT_FALSE(Find(u"Destroyed since"));
}

TEST_F(X11FindWindowAfterAChange, SeesAWindowRaisedSince) {
    const RawWindow lower("Raised since");
    const RawWindow upper("Raised since");
    EXPECT_EQ(Find(u"Raised since"), upper.Id());
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    // With no sibling named, "above" lifts the window over all its siblings.
    xcb_configure_window(lower.Connection(), lower.Id(), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    Sync(lower.Connection());
    EXPECT_EQ(Find(u"Raised since"), lower.Id());
}

// --- The foreground window and its owner --------------------------------------------------

TEST_F(X11Windows, ForegroundIsTheWindowThatTheWindowManagerNamesActive) {
    Child child("window Active one");
    const auto ready = child.ReadLine();
    ASSERT_TRUE(ready);
    // Takes the part of the window manager, which names the active window in a property of the
    // root.
    const Server manager;
    manager.SetWindowProperty(manager.Root(), manager.Atom("_NET_ACTIVE_WINDOW"), ReadyWindow(*ready));

    const auto foreground = platform::GetForegroundWindow();
    ASSERT_TRUE(foreground);
    EXPECT_EQ(foreground->value, ReadyWindow(*ready));
    EXPECT_EQ(platform::GetWindowThreadProcessId(*foreground), static_cast<std::uint32_t>(child.Pid()));
}

TEST_F(X11Windows, WithoutAWindowManagerForegroundIsTheTopLevelWindowWithTheFocus) {
    const RawWindow window("Focused");
    const Server server;
    xcb_connection_t* c = server.Connection();
    // The focus goes to a window inside the top-level one, so the platform has to climb from it to
    // the child of the root.
    const xcb_window_t inner = server.NewWindow(window.Id(), 50, 50);
    // X refuses the focus to a window that is not viewable, so the inner window has to be mapped
    // first.
    xcb_map_window(c, inner);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, inner, XCB_CURRENT_TIME);
    server.Sync();

    EXPECT_EQ(platform::GetForegroundWindow(), platform::WindowId{window.Id()});
}

TEST_F(X11Windows, NothingIsInTheForegroundWhenNoWindowHasTheFocus) {
    // The window is there and shown, which alone must not make it the foreground window.
    const RawWindow window("Unfocused");
    EXPECT_FALSE(platform::GetForegroundWindow());
}

TEST_F(X11Windows, OwnerOfAWindowOfThisProcessIsThisProcess) {
    // This window has no entry among the own windows, so its owner has to be learned from the
    // display.
    const RawWindow window("Ours");
    EXPECT_EQ(platform::GetWindowThreadProcessId(platform::WindowId{window.Id()}), kOurPid);
}

TEST_F(X11Windows, WindowsThatDoNotExistHaveNoOwnerAndCannotBeUsed) {
    // Below 2^32, so the calls take it for an X window and ask the display, rather than refusing
    // it by its range.
    const platform::WindowId none{0x1FFFFF};
    EXPECT_FALSE(platform::GetWindowThreadProcessId(none));
    EXPECT_FALSE(platform::DestroyWindow(none));
    EXPECT_FALSE(platform::PostMessage(none, platform::WM_HIBERNATE, 0, 0));
}

// --- Destroying windows -------------------------------------------------------------------

TEST_F(X11Windows, DestroyingAnotherProcessWindowAsksItToClose) {
    Child child("window Close me");
    ASSERT_TRUE(child.ReadLine());
    const auto window = platform::FindWindow(u"Close me");
    ASSERT_TRUE(window);
    EXPECT_TRUE(platform::DestroyWindow(*window));
    EXPECT_EQ(child.Wait(), 0);  // the window took the request and its program ended
}

// A window that does not (yet) say that it takes the close request is asked all the same:
// its program may still be setting it up. It is destroyed at the next call.
TEST_F(X11Windows, AWindowThatTakesNoCloseRequestIsAskedFirstAndDestroyedAtTheNextCall) {
    const RawWindow window("Stubborn");
    const platform::WindowId id{window.Id()};
    EXPECT_TRUE(platform::DestroyWindow(id));
    // The first call returns true although the window is still there: the result speaks of the
    // request, not of the window's end.
    EXPECT_EQ(platform::FindWindow(u"Stubborn"), id) << "destroyed without being asked";
    EXPECT_TRUE(platform::DestroyWindow(id));
    EXPECT_TRUE(WaitUntil([] { return !platform::FindWindow(u"Stubborn"); }));
}

// Windows of clients in this process that say they take the close request and never act on
// it: nothing reads their connections but the test.
class X11DestroyDeafWindow : public X11Test {
protected:
    void SayItTakesCloseRequests(const RawWindow& window) const {
        const xcb_atom_t deleteWindow = server_.Atom("WM_DELETE_WINDOW");
        xcb_change_property(window.Connection(), XCB_PROP_MODE_REPLACE, window.Id(), server_.Atom("WM_PROTOCOLS"),
                            XCB_ATOM_ATOM, 32, 1, &deleteWindow);
        // The platform looks from another connection, so the property must have reached the server
        // before DestroyWindow is called.
        vorlane_test::SyncWith(window.Connection());
    }

    // Whether the window's client has been sent the close request.
    bool WasAskedToClose(const RawWindow& window) const {
        // Drains the window's events again and again for up to 2 s, because the request may arrive
        // after DestroyWindow has returned. Other events read on the way are discarded, and the
        // request itself is used up, so a second call reports only a new one.
        return WaitUntil([&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(window.Connection())) {
                // An event from xcb belongs to the caller; this owner releases it on each way out
                // of the loop body, the continue included.
                const vorlane_test::Reply<xcb_generic_event_t> owned(event);
                // The top bit marks an event sent by another client, as this request is. Masked,
                // 0xA1 becomes 0x21 = 33, the number of a client message.
                if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) continue;
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // Other protocols use the same message type, so the first data word has to name
                // the close request.
                if (message->type == server_.Atom("WM_PROTOCOLS") &&
                    message->data.data32[0] == server_.Atom("WM_DELETE_WINDOW")) {
                    return true;
                }
            }
            return false;
        }, 2s);
    }

    const Server server_;
};

TEST_F(X11DestroyDeafWindow, IsAskedFirstAndDestroyedWhenStillThereAtTheNextCallWhileItsProgramGoesOn) {
    const RawWindow window("Deaf");
    SayItTakesCloseRequests(window);
    const platform::WindowId id{window.Id()};

    EXPECT_TRUE(platform::DestroyWindow(id));
    // The window claims to take the request, so it must really be sent one; the window's survival
    // alone would not show that.
    EXPECT_TRUE(WasAskedToClose(window));
    EXPECT_EQ(platform::FindWindow(u"Deaf"), id) << "destroyed without being asked";

    EXPECT_TRUE(platform::DestroyWindow(id));
    EXPECT_TRUE(WaitUntil([] { return !platform::FindWindow(u"Deaf"); }));
    // The window alone went: its program keeps its connection to the display.
    vorlane_test::SyncWith(window.Connection());
    // Had the platform cut off the whole client instead of destroying its window, this connection
    // would now be in error.
    EXPECT_EQ(xcb_connection_has_error(window.Connection()), 0);
}

// The display gives the id of a window that has gone to a later one; the later window was
// never asked.
TEST_F(X11DestroyDeafWindow, ALaterWindowWithTheIdOfOneAskedBeforeIsAskedFirst) {
    // The platform's own connections come first, so that none of them takes the place on the
    // display that the first window's program leaves to the later one.
    ASSERT_FALSE(platform::FindWindow(u"Asked once"));
    // Held by pointer, so that the window and its connection can be ended before the later one is
    // made.
    auto first = std::make_unique<RawWindow>("Asked once");
    SayItTakesCloseRequests(*first);
    const platform::WindowId id{first->Id()};
    EXPECT_TRUE(platform::DestroyWindow(id));
    ASSERT_TRUE(WasAskedToClose(*first));
    first.reset();  // its program ends, and the window with it
    ASSERT_TRUE(WaitUntil([] { return !platform::FindWindow(u"Asked once"); }));

    const RawWindow later("Asked once");
    // Whether an id is used again is up to the server. Without the same id there is nothing to
    // show here, so the test is skipped rather than failed.
    if (later.Id() != id.value) GTEST_SKIP() << "the display gave the later window another id";
    SayItTakesCloseRequests(later);
    EXPECT_TRUE(platform::DestroyWindow(id));
    EXPECT_TRUE(WasAskedToClose(later));
    // If the platform remembered asked windows by id alone, the call above would have destroyed
    // this one unasked.
    EXPECT_EQ(platform::FindWindow(u"Asked once"), id) << "destroyed without being asked";
}

// --- Messages between programs --------------------------------------------------------------

TEST_F(X11Windows, RegisteredMessagesAreTheSameInEveryProgramAndIgnoreCase) {
    Child child("receiver Numbers");
    const auto ready = child.ReadLine();
    ASSERT_TRUE(ready);
    const std::uint32_t tick = platform::RegisterWindowMessage(u"RWM_MY_MESSAGE_1");
    // The child's ready line ends with the number it registered itself, so what follows the last
    // space is compared with ours.
    EXPECT_EQ(ready->substr(ready->rfind(' ') + 1), std::to_string(tick));
    EXPECT_EQ(platform::RegisterWindowMessage(u"rwm_my_message_1"), tick);
    EXPECT_NE(platform::RegisterWindowMessage(u"RWM_MY_MESSAGE_2"), tick);
    // The number is 0xC000 plus a remainder below 0x4000, so the highest possible is 0xC000 +
    // 0x3FFF = 0xFFFF.
    EXPECT_GE(tick, 0xC000u);
    EXPECT_LE(tick, 0xFFFFu);
}

TEST_F(X11Windows, PostMessageReachesAWindowOfAnotherProgramWithItsParameters) {
    Child child("receiver Vorlane Config");
    ASSERT_TRUE(child.ReadLine());
    const auto window = platform::FindWindow(u"Vorlane Config");
    ASSERT_TRUE(window);
    const std::uint32_t tick = platform::RegisterWindowMessage(u"RWM_MY_MESSAGE_1");
    // The second set lies near the ends of the pointer-sized range. Cut to 32 bits on a 64-bit
    // system, INTPTR_MIN + 5 would arrive as 5.
    const struct {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    } posts[] = {{tick, 0, 0}, {0x8001, UINTPTR_MAX - 1, INTPTR_MIN + 5}};
    for (const auto& post : posts) {
        EXPECT_TRUE(platform::PostMessage(*window, post.message, post.wParam, post.lParam));
        EXPECT_EQ(child.ReadLine(), Message(post.message, post.wParam, post.lParam));
    }
}

TEST_F(X11Windows, BroadcastReachesTheWindowsOfEveryProgramAndOfThisOne) {
    Child first("receiver First");
    Child second("receiver Second");
    ASSERT_TRUE(first.ReadLine());
    ASSERT_TRUE(second.ReadLine());
    // A plain X window of this process without handlers: it must not add to the count below.
    const RawWindow foreign("Not one of ours");
    // Atomic, because handlers may be called on any thread.
    std::atomic<int> ours = 0;
    const OwnWindow own(u"Own", {[&ours](std::uint32_t m, std::uintptr_t, std::intptr_t) {
                                     if (m == platform::WM_HIBERNATE) ++ours;
                                 },
                                 {}});

    EXPECT_TRUE(platform::PostMessage(platform::HWND_BROADCAST, platform::WM_HIBERNATE, 0, 0));
    EXPECT_EQ(first.ReadLine(), Message(platform::WM_HIBERNATE, 0, 0));
    EXPECT_EQ(second.ReadLine(), Message(platform::WM_HIBERNATE, 0, 0));
    // Own windows are served on the calling thread before PostMessage returns, so no wait is
    // needed. Exactly 1 also shows that the message did not come a second time by way of the
    // display.
    EXPECT_EQ(ours, 1);
}

// --- The process's own windows ----------------------------------------------------------------

TEST_F(X11Windows, OwnWindowsAreFoundPostedToAndDestroyedInThisProcess) {
    std::vector<std::string> posted;
    int destroyed = 0;
    // Held by pointer, so that the test can end the window and then check that its title and id
    // are gone.
    auto own = std::make_unique<OwnWindow>(
        u"Vorlane Config",
        OwnWindowHandlers{[&posted](std::uint32_t m, std::uintptr_t w, std::intptr_t l) { posted.push_back(Message(m, w, l)); },
                          [&destroyed] { ++destroyed; }});
    const platform::WindowId id = own->Id();
    EXPECT_EQ(platform::FindWindow(u"Vorlane Config"), id);
    EXPECT_EQ(platform::GetWindowThreadProcessId(id), kOurPid);
    EXPECT_TRUE(platform::PostMessage(id, 0xC123, 4, -4));
    EXPECT_EQ(posted, std::vector<std::string>{Message(0xC123, 4, -4)});
    // Only calls the destroy handler. The entry stays until the OwnWindow itself goes, which is
    // why the window can still be renamed below.
    EXPECT_TRUE(platform::DestroyWindow(id));
    EXPECT_EQ(destroyed, 1);

    own->SetTitle(u"Renamed");
    EXPECT_FALSE(platform::FindWindow(u"Vorlane Config"));
    EXPECT_EQ(platform::FindWindow(u"Renamed"), id);
    own.reset();
    EXPECT_FALSE(platform::FindWindow(u"Renamed"));
    // Ids of own windows lie above the range of X ids, so once the entry is gone the call fails
    // without asking the display.
    EXPECT_FALSE(platform::PostMessage(id, 0xC123, 0, 0));
    EXPECT_FALSE(platform::GetWindowThreadProcessId(id));
}

TEST_F(X11Windows, AnOwnWindowShownOnTheDisplayGoesByItsOwnId) {
    // Plays the X window in which a toolkit would show the own window; both have the same title.
    const RawWindow shown("Shown own window");
    int posted = 0;
    OwnWindow own(u"Shown own window", {[&posted](std::uint32_t, std::uintptr_t, std::intptr_t) { ++posted; }, {}});
    ASSERT_TRUE(own.SetX11Window(shown.Id()));
    const Server manager;
    manager.SetWindowProperty(manager.Root(), manager.Atom("_NET_ACTIVE_WINDOW"), shown.Id());

    // The display names the X window as active, and the platform has to translate it back to the
    // own window's id.
    EXPECT_EQ(platform::GetForegroundWindow(), own.Id());
    // Addressed by its X id, the window is recognised as an own one and its handler is called
    // directly, so the count is already 1 on return.
    EXPECT_TRUE(platform::PostMessage(platform::WindowId{shown.Id()}, 0xC001, 0, 0));
    EXPECT_EQ(posted, 1);
}

// --- Waiting for a window of a title ---------------------------------------------------------

TEST_F(X11Windows, WaitForATitleReturnsAtOnceWhileAWindowOfItExists) {
    const RawWindow window("Waited for");
    // A limit of 0 still allows one look, because the wait looks for the title before it checks
    // the deadline.
    EXPECT_EQ(platform::WaitForWindowTitle(u"Waited for", 0), platform::TitleWait::MayExist);
}

// What another program does while the test waits for the title "Waited for".
struct Coming {
    const char* name;
    // Runs on a second thread. What it makes goes into `made` or `own`, so that it lives until the
    // wait is over and the thread joined.
    std::function<void(std::vector<std::unique_ptr<RawWindow>>& made, std::optional<OwnWindow>& own)> act;
    platform::TitleWait result;
};

class X11WaitForTitle : public X11Test, public ::testing::WithParamInterface<Coming> {};

TEST_P(X11WaitForTitle, EndsWhenAWindowOfTheTitleMayHaveCome) {
    std::vector<std::unique_ptr<RawWindow>> made;
    std::optional<OwnWindow> own;
    // Makes sure that no window has the title yet, so that what ends the wait below is the change
    // and not something left over.
    ASSERT_EQ(platform::WaitForWindowTitle(u"Waited for", 0), platform::TitleWait::TimedOut);
    std::thread other([&] {
        // Gives the wait time to block first. Should the change come earlier all the same, the
        // first look finds it and the result is equal.
        std::this_thread::sleep_for(100ms);
        GetParam().act(made, own);
    });
    // A wait that ends only at its limit takes the whole of it: a short one for what must not
    // end it.
    const auto limit = GetParam().result == platform::TitleWait::TimedOut ? 1000 : 10'000;
    EXPECT_EQ(platform::WaitForWindowTitle(u"Waited for", limit), GetParam().result);
    // Joined before `made` and `own` go out of scope, as the thread works on both by reference.
    other.join();
}

// The cases that time out show that a change alone does not end the wait: "waited for" differs in
// the case of its first letter, so a waiter woken by it looks, finds nothing and blocks again.
INSTANTIATE_TEST_SUITE_P(
    Changes, X11WaitForTitle,
    ::testing::Values(
        Coming{"Made", [](auto& made, auto&) { made.push_back(std::make_unique<RawWindow>("Waited for")); },
               platform::TitleWait::MayExist},
        Coming{"MadeUnmapped", [](auto& made, auto&) { made.push_back(std::make_unique<RawWindow>("Waited for", false)); },
               platform::TitleWait::MayExist},
        Coming{"Renamed",
               [](auto& made, auto&) {
                   // Made under another title first, which may wake the wait but must not end it;
                   // the new name does that.
                   made.push_back(std::make_unique<RawWindow>("Draft"));
                   const RawWindow& window = *made.back();
                   const std::string_view title = "Waited for";
                   xcb_change_property(window.Connection(), XCB_PROP_MODE_REPLACE, window.Id(),
                                       vorlane_test::InternAtom(window.Connection(), "_NET_WM_NAME"),
                                       vorlane_test::InternAtom(window.Connection(), "UTF8_STRING"), 8,
                                       static_cast<std::uint32_t>(title.size()), title.data());
                   // Sends the buffered request out. Left in the buffer, the new title would not
                   // reach the server and the wait would run to its limit.
                   vorlane_test::SyncWith(window.Connection());
               },
               platform::TitleWait::MayExist},
        Coming{"OwnWindow", [](auto&, auto& own) { own.emplace(u"Waited for", OwnWindowHandlers{}); },
               platform::TitleWait::MayExist},
        Coming{"OtherTitle", [](auto& made, auto&) { made.push_back(std::make_unique<RawWindow>("waited for")); },
               platform::TitleWait::TimedOut},
        Coming{"Nothing", [](auto&, auto&) {}, platform::TitleWait::TimedOut}),
    [](const auto& param) { return param.param.name; });

// The server ends, so that no change can be told, and later starts again on its display.
TEST(WindowWaitAcrossAServerRestart, IsUntoldWhileTheServerIsGoneAndToldAgainOnceItIsBack) {
    // The child goes through the loss and return of its server and prints the result of each wait
    // behind the name of the step.
    Child child("wait-across-a-restart", "/proc/self/exe", false);
    const auto first = child.ReadLine(20s);
    // Tested before the expectations, because without a server the steps below cannot take place.
    if (first == "no server") GTEST_SKIP() << "Xvfb is not installed";
    EXPECT_EQ(first, "before timed-out");
    EXPECT_EQ(child.ReadLine(20s), "lost untold");
    EXPECT_EQ(child.ReadLine(20s), "still untold");
    // Timing out is the good result here: it shows that changes are being told again, where
    // "untold" would mean they are still lost.
    EXPECT_EQ(child.ReadLine(30s), "again timed-out");
    EXPECT_EQ(child.ReadLine(20s), "came may-exist");
    EXPECT_EQ(child.ReadLine(20s), "found true");
    EXPECT_EQ(child.Wait(), 0);
}

// --- Without a display ------------------------------------------------------------------------

TEST(WindowsWithoutDisplay, OnlyTheProcessOwnWindowsEndAWaitForATitle) {
    Child child("wait-without-display", "/proc/self/exe", false);
    EXPECT_EQ(child.ReadLine(), "nothing timed-out");
    // With no display to ask, a title can come only from the process's own windows, so renaming
    // one has to end the wait.
    EXPECT_EQ(child.ReadLine(), "renamed may-exist");
    EXPECT_EQ(child.ReadLine(), "there may-exist");
    EXPECT_EQ(child.Wait(), 0);
}

TEST(WindowsWithoutDisplay, NoOtherWindowExistsAndBoxesGoToStandardError) {
    Child child("no-display", "/proc/self/exe", false);
    // The lines are compared in the order in which the child prints them, so one line too many or
    // too few upsets those that follow.
    EXPECT_EQ(child.ReadLine(), "find false");
    EXPECT_EQ(child.ReadLine(), "foreground false");
    // A broadcast reports success whoever is there to receive it, while a post to a single window
    // fails when there is no such window.
    EXPECT_EQ(child.ReadLine(), "broadcast true");
    EXPECT_EQ(child.ReadLine(), "post false");
    EXPECT_EQ(child.ReadLine(), "destroy false");
    const auto numbers = child.ReadLine();
    ASSERT_TRUE(numbers);
    // Cuts out the first number, which starts at index 4. In "rwm 50000 50000" the next space is
    // at 9, so 9 - 4 = 5 characters are taken.
    const auto tick = numbers->substr(4, numbers->find(' ', 4) - 4);
    // Both numbers must be equal. Where the server gives no atom, they come from a hash of the
    // folded name, which is the same in each program.
    EXPECT_EQ(*numbers, "rwm " + tick + " " + tick);
    EXPECT_EQ(child.ReadLine(), "own true 2 true");
    EXPECT_EQ(child.ReadLine(), "Ошибка!!!: Ошибка!Не найден RegKey!Программа завершена.");
    EXPECT_EQ(child.ReadLine(), "Kestrine Hibernate 1.30: 1 KB free (before) 2 KB free (after)");
    EXPECT_EQ(child.ReadLine(), "answers 1 1");
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
