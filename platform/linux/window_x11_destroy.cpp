// Closing another client's window: asked as its user would ask, then destroyed, as the
// device's DestroyWindow always destroys.
#include "platform/linux/window_x11.h"

#include <cstdint>

#include "platform/linux/window_x11_display.h"

namespace platform::linux_host::x11 {

namespace {

// Our mark on a window that was asked to close: an event mask of this connection that brings
// no event. The server keeps it with the window and drops it when the window goes, so a later
// window that is given the same id starts unasked.
constexpr std::uint32_t kAskedToClose = XCB_EVENT_MASK_OWNER_GRAB_BUTTON;

bool AskToClose(const Display& d, Window window) {
    xcb->change_window_attributes(d.connection, window, XCB_CW_EVENT_MASK, &kAskedToClose);
    const auto request =
        ClientMessage(window, d.atom(kWmProtocols), {d.atom(kWmDeleteWindow), XCB_CURRENT_TIME, 0, 0, 0});
    return Succeeded(d, SendEvent(d, window, XCB_EVENT_MASK_NO_EVENT, request));
}

// Only the window goes: its program keeps its connection and its other windows.
bool Destroy(const Display& d, Window window) {
    return Succeeded(d, xcb->destroy_window_checked(d.connection, window));
}

}  // namespace

bool Close(Window window) {
    const Display* d = TheDisplay();
    if (d == nullptr) return false;
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb->get_window_attributes_reply(d->connection, xcb->get_window_attributes(d->connection, window), nullptr));
    if (!attributes) return false;  // no such window
    // Still there after it was asked: it ignores the request, and would hold whoever waits
    // for it to go. Every window is asked first, also one that does not say that it takes
    // the request: a window is heard of as it is made, before its program may have said so.
    if ((attributes->your_event_mask & kAskedToClose) != 0) return Destroy(*d, window);
    return AskToClose(*d, window);
}

}  // namespace platform::linux_host::x11
