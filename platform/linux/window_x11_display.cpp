/*
 * Keeps one shared X connection for the process and wraps xcb requests in small helpers.
 * TheDisplay() is the way in: it hands out the current Display while its connection is free of
 * errors, and otherwise goes through Reconnected(), which under a lock has Open() load xcb,
 * connect, intern the atoms and test for the pid extension. The helpers split a request into
 * sending and taking the reply, so that callers can send several before they wait for one.
 */
#include "platform/linux/window_x11_display.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace platform::linux_host::x11 {

namespace {

// The order must be that of AtomName: InternAtoms() stores the answer for entry i in atoms[i], and
// Display::atom() reads it by enumerator, so kWmDeleteWindow, which is 2, needs its name at index
// 2. A name too few still compiles and leaves an empty one at the end.
constexpr std::array<std::string_view, kAtomCount> kAtomNames = {
    "WM_STATE",
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_CLIENT_MACHINE",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_VORLANE_POSTED_MESSAGE",
    "_NET_CLIENT_LIST_STACKING",
};

// Counts down while it walks the screens: for number 1 the first step lowers it to 0 and the
// second screen is returned. A number past the last screen gives null, which Connect() treats as a
// failure.
xcb_screen_t* ScreenOf(xcb_connection_t* c, int number) {
    for (auto it = xcb->setup_roots_iterator(xcb->get_setup(c)); it.rem > 0; xcb->screen_next(&it), --number) {
        if (number == 0) return it.data;
    }
    return nullptr;
}

bool HasClientPids(xcb_connection_t* c) {
    // Asked before any request of the extension, since xcb shuts down a connection on which an
    // absent extension is used.
    const xcb_query_extension_reply_t* extension = xcb->get_extension_data(c, xcb->res_id);
    if (extension == nullptr || !extension->present) return false;
    Reply<xcb_res_query_version_reply_t> version(
        xcb->res_query_version_reply(c, xcb->res_query_version(c, 1, 2), nullptr));
    // Client ids need version 1.2: 1.1 fails, 1.2 and 2.0 pass.
    return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

void InternAtoms(Display& display) {
    // All names are sent before the first reply is awaited, so the batch costs about one round
    // trip instead of one for each name.
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (std::size_t i = 0; i < kAtomCount; ++i) {
        cookies[i] = xcb->intern_atom(display.connection, 0, static_cast<std::uint16_t>(kAtomNames[i].size()),
                                     kAtomNames[i].data());
    }
    for (std::size_t i = 0; i < kAtomCount; ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb->intern_atom_reply(display.connection, cookies[i], nullptr));
        // A failed reply leaves XCB_NONE, so the entry is defined either way.
        display.atoms[i] = reply ? reply->atom : XCB_NONE;
    }
}

const char* DisplayName() {
    const char* name = std::getenv("DISPLAY");
    return name == nullptr || *name == '\0' ? nullptr : name;
}

Display* Open() {
    const char* name = DisplayName();
    if (name == nullptr) return nullptr;
    // Set once: other threads read it while a later connection is made.
    static const Xcb* const loaded = [] { return xcb = LoadXcb(); }();
    // The load runs once in the process, so a failed one is final: later calls end here too.
    if (loaded == nullptr) return nullptr;
    xcb_window_t root = 0;
    xcb_connection_t* c = Connect(name, root);
    if (c == nullptr) return nullptr;
    auto* display = new Display;
    display->connection = c;
    display->displayName = name;
    display->root = root;
    // The new Display is not yet visible to other threads, so its plain fields can be filled
    // without a lock.
    InternAtoms(*display);
    display->clientPids = HasClientPids(c);
    return display;
}

}  // namespace

xcb_connection_t* Connect(const char* name, xcb_window_t& root) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb->connect(name, &screenNumber);
    xcb_screen_t* screen = xcb->connection_has_error(c) ? nullptr : ScreenOf(c, screenNumber);
    if (screen == nullptr) {
        // xcb->connect returns an object even when it fails, so the failed one is released here as
        // well; `root` is then left untouched.
        xcb->disconnect(c);
        return nullptr;
    }
    // The programs this one starts must not inherit the connection.
    ::fcntl(xcb->get_file_descriptor(c), F_SETFD, FD_CLOEXEC);
    root = screen->root;
    return c;
}

namespace {

// A display that could not be reached is tried again this long after: a connection to a far
// host may take long to fail.
constexpr auto kRetryAfter = std::chrono::seconds(1);

// The connection in use, made again when it was lost: a server that ended may come back.
struct Current {
    // Held while a connection is made, so that only one thread does it; `display` is atomic
    // because TheDisplay() reads it without the lock.
    std::mutex lock;
    std::atomic<Display*> display{nullptr};
    // Kept, never freed: other threads may still hold one for a call. One per server end.
    std::vector<Display*> lost;
    // Needed beside lastTry, whose initial value is the clock's epoch and might lie less than
    // kRetryAfter ago.
    bool tried = false;
    std::chrono::steady_clock::time_point lastTry;
};

Display* Reconnected(Current& current) {
    const std::lock_guard lock(current.lock);
    Display* display = current.display.load();
    // Another thread may have made the connection while this one waited for the lock.
    if (display != nullptr && !xcb->connection_has_error(display->connection)) return display;
    const auto now = std::chrono::steady_clock::now();
    // After a try at 10.0 s, a call at 10.4 s gets null at once and one at 11.0 s tries again.
    // This also holds back a new connection when the last try succeeded but was lost within the
    // second.
    if (current.tried && now - current.lastTry < kRetryAfter) return nullptr;
    current.tried = true;
    current.lastTry = now;
    Display* made = Open();
    if (made == nullptr) return nullptr;
    // The old display is set aside only once there is a new one; until then it stays in `display`,
    // so it enters the list once.
    if (display != nullptr) current.lost.push_back(display);
    current.display = made;
    return made;
}

}  // namespace

bool Named() { return DisplayName() != nullptr; }

Display* TheDisplay() {
    // Never freed, with the connections it keeps: worker threads may use them until the end.
    static Current* const current = new Current;
    Display* display = current->display.load();
    // Null has to be ruled out first, because xcb is loaded only in Open().
    if (display == nullptr || xcb->connection_has_error(display->connection)) {
        if (!Named()) return nullptr;
        display = Reconnected(*current);
    }
    if (display == nullptr || xcb->connection_has_error(display->connection)) return nullptr;
    // Without a reader, events that every client is sent (MappingNotify) would pile up.
    if (!display->reading) {
        while (xcb_generic_event_t* event = xcb->poll_for_event(display->connection)) std::free(event);
    }
    return display;
}

// A zero mask must send nothing: a new event mask replaces the one this connection had on the
// window, and would wipe the mark that Close() leaves and the mask that Receive() selects.
void Watch(const Display& d, Window w) {
    if (d.watchMask != 0) xcb->change_window_attributes(d.connection, w, XCB_CW_EVENT_MASK, &d.watchMask);
}

// `longs` counts units of 4 bytes: 64 reads at most 256 bytes, and what is left over shows in the
// reply's bytes_after. Each cookie should go to TakeProperty().
xcb_get_property_cookie_t AskProperty(const Display& d, Window w, xcb_atom_t property, xcb_atom_t type,
                                      std::uint32_t longs) {
    Watch(d, w);
    return xcb->get_property(d.connection, 0, w, property, type, 0, longs);
}

Reply<xcb_get_property_reply_t> TakeProperty(const Display& d, xcb_get_property_cookie_t cookie) {
    return Reply<xcb_get_property_reply_t>(xcb->get_property_reply(d.connection, cookie, nullptr));
}

// The result keeps the order and length of `windows`: a failed request leaves an empty Reply in
// its place.
std::vector<Reply<xcb_get_property_reply_t>> Properties(const Display& d, const std::vector<Window>& windows,
                                                         xcb_atom_t property, xcb_atom_t type,
                                                         std::uint32_t longs) {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const Window w : windows) cookies.push_back(AskProperty(d, w, property, type, longs));
    std::vector<Reply<xcb_get_property_reply_t>> replies;
    replies.reserve(windows.size());
    for (const auto cookie : cookies) replies.push_back(TakeProperty(d, cookie));
    return replies;
}

// For a property that is not set the server does send a reply, with type None, so a non-null reply
// alone proves nothing.
bool Present(const Reply<xcb_get_property_reply_t>& reply) { return reply && reply->type != XCB_NONE; }

std::optional<std::uint32_t> Cardinal(const Reply<xcb_get_property_reply_t>& reply) {
    // The length is in bytes, so one 32-bit item gives 4. A property of another type than asked
    // comes with no value and fails here.
    if (!Present(reply) || reply->format != 32 || xcb->get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<const std::uint32_t*>(xcb->get_property_value(reply.get()));
}

// The view points into the reply and must not outlive it.
std::string_view Bytes(const xcb_get_property_reply_t& reply) {
    return {static_cast<const char*>(xcb->get_property_value(&reply)),
            static_cast<std::size_t>(xcb->get_property_value_length(&reply))};
}

std::vector<xcb_atom_t> Atoms(const Reply<xcb_get_property_reply_t>& reply) {
    if (!Present(reply) || reply->format != 32) return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb->get_property_value(reply.get()));
    // Bytes to items: a length of 12 gives 3 atoms, copied out of the reply.
    return {atoms, atoms + xcb->get_property_value_length(reply.get()) / 4};
}

std::vector<Reply<xcb_get_window_attributes_reply_t>> AttributesOf(const Display& d,
                                                                    const std::vector<Window>& windows) {
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const Window w : windows) {
        Watch(d, w);
        cookies.push_back(xcb->get_window_attributes(d.connection, w));
    }
    std::vector<Reply<xcb_get_window_attributes_reply_t>> replies;
    replies.reserve(windows.size());
    for (const auto cookie : cookies) {
        replies.emplace_back(xcb->get_window_attributes_reply(d.connection, cookie, nullptr));
    }
    return replies;
}

xcb_client_message_event_t ClientMessage(Window window, xcb_atom_t type, const std::array<std::uint32_t, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    return event;
}

// The event is not propagated to parent windows. With an empty mask the server sends it to the
// client that made the destination, which is how AskToClose() reaches a window's program.
xcb_void_cookie_t SendEvent(const Display& d, Window destination, std::uint32_t mask,
                            const xcb_client_message_event_t& event) {
    static_assert(sizeof event == 32, "X events are 32 bytes");
    return xcb->send_event_checked(d.connection, 0, destination, mask, reinterpret_cast<const char*>(&event));
}

bool Succeeded(const Display& d, xcb_void_cookie_t cookie) {
    Reply<xcb_generic_error_t> error(xcb->request_check(d.connection, cookie));
    // request_check gives null for success and also for a lost connection, hence the second test.
    return !error && !xcb->connection_has_error(d.connection);
}

bool Exists(const Display& d, Window window) {
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb->get_window_attributes_reply(
        d.connection, xcb->get_window_attributes(d.connection, window), nullptr));
    return attributes != nullptr;
}

bool Connected() { return TheDisplay() != nullptr; }

}  // namespace platform::linux_host::x11
