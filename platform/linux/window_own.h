// The windows this process makes itself: its message boxes and its dialog. They are known
// to the process with a display or without one: FindWindow finds them by title,
// PostMessage hands messages to them and DestroyWindow closes them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

namespace platform::linux_host {

struct OwnWindowHandlers {
    // Both may be called on any thread, also a moment after the window has gone: they must
    // hand the work to the window's own thread rather than touch the window. Either may be
    // empty: the window then ignores posted messages, or cannot be destroyed from outside.
    std::function<void(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)> post;
    std::function<void()> destroy;
};

// Registers a window of this process for as long as it lives.
class OwnWindow {
public:
    OwnWindow(std::u16string_view title, OwnWindowHandlers handlers);
    ~OwnWindow();
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;

    WindowId Id() const { return id_; }
    void SetTitle(std::u16string_view title);

    // The X window that shows it, once there is one; messages that other programs post to
    // that window then reach `post` as well. False when they cannot.
    bool SetX11Window(std::uint32_t window);

    // The toolkit's object for the window (a QWidget*), so that a box it owns is modal to it.
    void SetToolkitWindow(void* window);

private:
    WindowId id_;
};

// What a message box needs of its owner, when the owner is one of this process's windows.
struct OwnerWindow {
    std::optional<std::uint32_t> x11Window;
    void* toolkitWindow = nullptr;
};
std::optional<OwnerWindow> OwnWindowOwner(WindowId window);

// For the window calls of the platform.
namespace own_windows {

// The newest own window with exactly this title.
std::optional<WindowId> Find(std::u16string_view title);
bool Exists(WindowId window);
std::optional<WindowId> OfX11(std::uint32_t x11Window);
std::vector<std::uint32_t> X11Windows();
// False when the window is not one of this process's.
bool Post(WindowId window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
void PostToAll(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
bool Destroy(WindowId window);

}  // namespace own_windows

}  // namespace platform::linux_host
