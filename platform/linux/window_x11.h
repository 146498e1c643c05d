// The X display as the windows of the platform see it: top-level windows of every client,
// their titles and owners, the active window, and messages between our programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_host::x11 {

using Window = std::uint32_t;

struct Message {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// What the single-copy start-up asks of a top-level window.
struct Traits {
    Window window = 0;
    bool visible = false;  // mapped, or iconified by the window manager
    bool owned = false;    // transient for a window that is shown
    bool tool = false;     // a utility, toolbar or override-redirect window
    std::vector<std::string> classes;  // the WM_CLASS instance and class names
};

// Every call connects to the display named by DISPLAY at its first use, and is safe from any
// thread. Without a display, or when it cannot be reached, there is no window: lookups find
// none and actions fail. A connection that is lost (the server ended) is made again at a
// later call, once the display can be reached again.
bool Connected();

// Top-level client windows (with a reparenting window manager the client, not its frame),
// the bottom of the stack first.
std::vector<Window> TopLevels();

// The top-most top-level window whose title is exactly `utf8`.
std::optional<Window> FindByTitle(std::string_view utf8);

// Whether a top-level window has the title `utf8` now, answered from the window list that the
// display's account of every change keeps current. Each change that may bring a title is told
// to window_changes. Untold while that account cannot be had: DISPLAY names a display that
// cannot be reached or has gone, or the title is longer than the list keeps. Without a
// display (DISPLAY unset) no window of the title can come, and it is Absent.
enum class TitleNow { Present, Absent, Untold };
TitleNow TitleOnDisplay(std::string_view utf8);

// The active window where a window manager keeps one, else the top-level window that holds
// the input focus.
std::optional<Window> Foreground();

// The id of the process that made the window, where the server or the window tells it and
// the process runs on this machine.
std::optional<std::uint32_t> OwnerPid(Window window);

// Asks the window to close as its user would (WM_DELETE_WINDOW); a window that does not
// take that request, or that is still there when it is closed again, is destroyed (the window
// alone: its program goes on). False when there is no such window.
bool Close(Window window);

// Posts `message` to the window; our programs' windows receive it (see Receive). False when
// there is no such window.
bool Post(Window window, const Message& message);

// Posts to every top-level window except `skip`.
void Broadcast(const Message& message, const std::vector<Window>& skip);

// An atom for `name`, the same in every program on the display; none without a display.
std::optional<std::uint32_t> Atom(std::string_view name);

// From now on, messages posted to `window` are handed to `deliver` on a reader thread of the
// platform. `window` is one of this process's own windows.
using Deliver = void (*)(Window window, const Message& message);
bool Receive(Window window, Deliver deliver);

// For each window, in the same order, what the single-copy start-up asks of it; a window
// that has gone reads as not visible.
std::vector<Traits> TraitsOf(const std::vector<Window>& windows);

// Brings the window and the windows it owns to the front and gives it the input focus.
bool Activate(Window window);

}  // namespace platform::linux_host::x11
