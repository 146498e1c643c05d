// The window in the foreground.
#include "platform/linux/window_x11.h"

#include "platform/linux/window_x11_display.h"
#include "platform/linux/window_x11_tree.h"

namespace platform::linux_host::x11 {

// The active window named on the root comes first; the input focus counts only when that property
// is missing or None. Both requests are sent before either reply is taken, to share a round trip.
std::optional<Window> Foreground() {
    const Display* d = TheDisplay();
    if (d == nullptr) return std::nullopt;
    const auto activeCookie = AskProperty(*d, d->root, d->atom(kNetActiveWindow), XCB_ATOM_WINDOW, 1);
    const auto focusCookie = xcb->get_input_focus(d->connection);
    const auto active = Cardinal(TakeProperty(*d, activeCookie));
    Reply<xcb_get_input_focus_reply_t> focus(xcb->get_input_focus_reply(d->connection, focusCookie, nullptr));
    if (active && *active != XCB_NONE) return *active;
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == d->root) {
        return std::nullopt;
    }
    // The focus may be on an inner window, so its root child is found first. front() relies on
    // Clients() answering for the one window given.
    const auto top = RootChildOf(*d, focus->focus);
    if (!top) return std::nullopt;
    return Clients(*d, {*top}).front();
}

}  // namespace platform::linux_host::x11
