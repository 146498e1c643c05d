// The connection to the X display that every window call shares, the atoms it knows, and the
// request helpers that the window calls build on.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/window_x11.h"
#include "platform/linux/window_x11_xcb.h"

namespace platform::linux_host::x11 {

enum AtomName : std::size_t {
    kWmState,
    kWmProtocols,
    kWmDeleteWindow,
    kWmClientMachine,
    kNetWmName,
    kUtf8String,
    kNetActiveWindow,
    kNetWmPid,
    kNetWmWindowType,
    kTypeUtility,
    kTypeToolbar,
    kPostedMessage,
    kNetClientListStacking,
    kAtomCount
};

struct Display {
    xcb_connection_t* connection = nullptr;
    std::string displayName;  // as DISPLAY named it at the first use
    Window root = 0;
    std::array<xcb_atom_t, kAtomCount> atoms{};
    bool clientPids = false;  // the X-Resource extension tells the pids of local clients
    std::atomic<bool> reading{false};
    std::once_flag readerStarted;
    std::atomic<Deliver> deliver{nullptr};
    // Set on the connection that keeps the window list: the events it selects on every window
    // it reads, before reading it, so that any later change is told.
    std::uint32_t watchMask = 0;

    xcb_atom_t atom(AtomName name) const { return atoms[name]; }
};

// A connection of its own to the display named `name`, with the root window of its screen;
// none when the display cannot be reached.
xcb_connection_t* Connect(const char* name, xcb_window_t& root);

// Whether DISPLAY names a display.
bool Named();

// The process's connection, made at the first call and made again once it was lost; none
// without a display, or while the one named cannot be reached.
Display* TheDisplay();

// Selects the display's watch mask on `w`, where it keeps one.
void Watch(const Display& d, Window w);

xcb_get_property_cookie_t AskProperty(const Display& d, Window w, xcb_atom_t property, xcb_atom_t type,
                                      std::uint32_t longs);
Reply<xcb_get_property_reply_t> TakeProperty(const Display& d, xcb_get_property_cookie_t cookie);

// Properties of one name of many windows: all requests go out before the first reply is
// read, so the whole batch costs one round trip.
std::vector<Reply<xcb_get_property_reply_t>> Properties(const Display& d, const std::vector<Window>& windows,
                                                         xcb_atom_t property, xcb_atom_t type,
                                                         std::uint32_t longs);

// Whether the window has the property at all.
bool Present(const Reply<xcb_get_property_reply_t>& reply);
std::optional<std::uint32_t> Cardinal(const Reply<xcb_get_property_reply_t>& reply);
std::string_view Bytes(const xcb_get_property_reply_t& reply);
std::vector<xcb_atom_t> Atoms(const Reply<xcb_get_property_reply_t>& reply);

// The attributes of many windows in one round trip; none for a window that has gone.
std::vector<Reply<xcb_get_window_attributes_reply_t>> AttributesOf(const Display& d,
                                                                    const std::vector<Window>& windows);
bool Exists(const Display& d, Window window);

xcb_client_message_event_t ClientMessage(Window window, xcb_atom_t type, const std::array<std::uint32_t, 5>& data);
xcb_void_cookie_t SendEvent(const Display& d, Window destination, std::uint32_t mask,
                            const xcb_client_message_event_t& event);

// Waits for the request's answer: false when the server refused it or the connection is lost.
bool Succeeded(const Display& d, xcb_void_cookie_t cookie);

}  // namespace platform::linux_host::x11
