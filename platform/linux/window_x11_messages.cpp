// Messages between our programs' windows: posted, broadcast, and read on a thread of the
// platform for the process's own windows.
#include "platform/linux/window_x11.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "platform/linux/window_x11_display.h"
#include "platform/linux/window_x11_tree.h"

namespace platform::linux_host::x11 {

namespace {

// Only our programs select this on their own windows, so a posted message reaches them
// and no other client, which would not know what to make of it.
constexpr std::uint32_t kMessageMask = XCB_EVENT_MASK_COLOR_MAP_CHANGE;

// Each 64-bit parameter is split into low and high halves: a wParam of 0x100000002 travels as
// data[1] = 2 and data[2] = 1. Unpack() must keep the same layout.
xcb_client_message_event_t Posted(const Display& d, Window window, const Message& message) {
    const auto w = static_cast<std::uint64_t>(message.wParam);
    const auto l = static_cast<std::uint64_t>(message.lParam);
    return ClientMessage(window, d.atom(kPostedMessage),
                         {message.message, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(w >> 32),
                          static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(l >> 32)});
}

Message Unpack(const xcb_client_message_event_t& event) {
    const std::uint32_t* data = event.data.data32;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return {data[0], static_cast<std::uintptr_t>(data[1] | (std::uint64_t{data[2]} << 32)),
            static_cast<std::intptr_t>(data[3] | (std::uint64_t{data[4]} << 32))};
}

// Runs on the detached thread that Receive() starts, and ends when wait_for_event returns null
// because the connection is lost. `deliver` is called on this thread.
void ReadEvents(Display* d) {
    while (xcb_generic_event_t* event = xcb->wait_for_event(d->connection)) {
        Reply<xcb_generic_event_t> owned(event);
        // The top bit marks events made by a client's send request, as posted messages are, so it
        // is masked off before the comparison.
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) continue;
        const auto& message = *reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message.type != d->atom(kPostedMessage) || message.format != 32) continue;
        if (const Deliver deliver = d->deliver.load()) deliver(message.window, Unpack(message));
    }
}

}  // namespace

// True means that the server accepted the event, not that a program read it: where no client
// selected kMessageMask on the window, the event is dropped without an error.
bool Post(Window window, const Message& message) {
    const Display* d = TheDisplay();
    return d != nullptr && Succeeded(*d, SendEvent(*d, window, kMessageMask, Posted(*d, window, message)));
}

void Broadcast(const Message& message, const std::vector<Window>& skip) {
    const Display* d = TheDisplay();
    if (d == nullptr) return;
    // Sending everything first lets the checks below share the wait, instead of one round trip for
    // each window.
    std::vector<xcb_void_cookie_t> sent;
    for (const Window w : TopLevels(*d)) {
        if (std::find(skip.begin(), skip.end(), w) != skip.end()) continue;
        sent.push_back(SendEvent(*d, w, kMessageMask, Posted(*d, w, message)));
    }
    // A window that went away meanwhile is simply not reached.
    for (const auto cookie : sent) Succeeded(*d, cookie);
}

// The name is made an atom if it is not one yet, so programs on the same display that ask for the
// same name get the same number.
std::optional<std::uint32_t> Atom(std::string_view name) {
    const Display* d = TheDisplay();
    if (d == nullptr) return std::nullopt;
    Reply<xcb_intern_atom_reply_t> reply(xcb->intern_atom_reply(
        d->connection, xcb->intern_atom(d->connection, 0, static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF)), name.data()),
        nullptr));
    if (!reply || reply->atom == XCB_NONE) return std::nullopt;
    return reply->atom;
}

bool Receive(Window window, Deliver deliver) {
    Display* d = TheDisplay();
    if (d == nullptr) return false;
    // The handler is set before the reader can run, so no message is read without one. There is
    // one for each Display: a later call replaces it for all windows.
    d->deliver = deliver;
    // From here TheDisplay() stops discarding events, which would otherwise take messages away
    // from the reader.
    d->reading = true;
    try {
        // When the thread cannot be started, the exception leaves the flag unset, so a later call
        // tries again.
        std::call_once(d->readerStarted, [d] { std::thread(ReadEvents, d).detach(); });
    } catch (const std::system_error&) {
        d->reading = false;
        return false;
    }
    const std::uint32_t mask = kMessageMask;
    // Selected last, when the reader is in place.
    return Succeeded(*d, xcb->change_window_attributes_checked(d->connection, window, XCB_CW_EVENT_MASK, &mask));
}

}  // namespace platform::linux_host::x11
