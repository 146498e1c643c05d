#include "platform/window.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/linux/device.h"
#include "platform/linux/fnv1a.h"
#include "platform/linux/window_changes.h"
#include "platform/linux/window_own.h"
#include "platform/linux/window_x11.h"
#include "platform/text.h"

namespace platform {

namespace {

namespace own = linux_host::own_windows;
namespace window_changes = linux_host::window_changes;
namespace x11 = linux_host::x11;

// Registered messages take the range the device gives them.
constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;
constexpr std::uint32_t kRegisteredMessages = 0x4000;

// Names of registered messages match without regard to case, as on the device.
std::string FoldedUtf8(std::u16string_view name) { return linux_host::ToUtf8(FoldCase(name)); }

// An id that is not one of our own windows names an X window.
std::optional<x11::Window> X11WindowOf(WindowId window) {
    if (window.value == 0 || window.value > UINT32_MAX) return std::nullopt;
    return static_cast<x11::Window>(window.value);
}

// An X window that shows one of our own windows goes by the own window's id.
WindowId IdOf(x11::Window window) { return own::OfX11(window).value_or(WindowId{window}); }

}  // namespace

std::optional<WindowId> FindWindow(std::u16string_view title) {
    if (const auto mine = own::Find(title)) return mine;
    const auto found = x11::FindByTitle(linux_host::ToUtf8(title));
    if (!found) return std::nullopt;
    return IdOf(*found);
}

TitleWait WaitForWindowTitle(std::u16string_view title, std::uint32_t milliseconds) {
    window_changes::Deadline deadline;
    if (milliseconds != INFINITE) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const std::string utf8 = linux_host::ToUtf8(title);
    for (;;) {
        // Read before the looks: a change that comes during them ends the wait below at once.
        const std::uint64_t seen = window_changes::Count();
        if (own::Find(title)) return TitleWait::MayExist;
        switch (x11::TitleOnDisplay(utf8)) {
            case x11::TitleNow::Present:
                return TitleWait::MayExist;
            case x11::TitleNow::Untold:
                return TitleWait::Untold;
            case x11::TitleNow::Absent:
                break;
        }
        if (!window_changes::WaitPast(seen, deadline)) return TitleWait::TimedOut;
    }
}

bool DestroyWindow(WindowId window) {
    if (own::Exists(window)) return own::Destroy(window);
    const auto x11Window = X11WindowOf(window);
    if (!x11Window) return false;
    if (const auto mine = own::OfX11(*x11Window)) return own::Destroy(*mine);
    return x11::Close(*x11Window);
}

std::optional<WindowId> GetForegroundWindow() {
    const auto active = x11::Foreground();
    if (!active) return std::nullopt;
    return IdOf(*active);
}

std::optional<std::uint32_t> GetWindowThreadProcessId(WindowId window) {
    if (own::Exists(window)) return static_cast<std::uint32_t>(::getpid());
    const auto x11Window = X11WindowOf(window);
    if (!x11Window) return std::nullopt;
    if (own::OfX11(*x11Window)) return static_cast<std::uint32_t>(::getpid());
    return x11::OwnerPid(*x11Window);
}

bool PostMessage(WindowId window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (window == HWND_BROADCAST) {
        own::PostToAll(message, wParam, lParam);
        // Our own X windows had theirs just now.
        x11::Broadcast({message, wParam, lParam}, own::X11Windows());
        return true;
    }
    if (own::Post(window, message, wParam, lParam)) return true;
    const auto x11Window = X11WindowOf(window);
    if (!x11Window) return false;
    if (const auto mine = own::OfX11(*x11Window)) return own::Post(*mine, message, wParam, lParam);
    return x11::Post(*x11Window, {message, wParam, lParam});
}

std::uint32_t RegisterWindowMessage(std::u16string_view name) {
    const std::string folded = FoldedUtf8(name);
    // On a display every program gets the number from the server's atom of the name.
    const std::uint32_t number =
        x11::Atom("_VORLANE_MESSAGE " + folded).value_or(linux_host::Fnv1a<std::uint32_t>(folded));
    return kFirstRegisteredMessage + number % kRegisteredMessages;
}

}  // namespace platform
