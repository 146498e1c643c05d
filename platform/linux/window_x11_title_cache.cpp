// FindByTitle, answered from a list of the top-level windows and their titles that is kept
// current by the display's own account of every change.
#include "platform/linux/window_x11.h"

#include <poll.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/window_changes.h"
#include "platform/linux/window_x11_titles.h"
#include "platform/linux/window_x11_tree.h"

namespace platform::linux_host::x11 {

namespace {

// The top-level clients and their titles, kept on a connection of their own that is told of
// every change to what was read; a look with nothing changed since costs no round trip.
// Its events are read only under the lock, so none can be taken and not yet heeded when a look
// decides the list is still current.
struct Watcher {
    std::mutex lock;
    const Display* main = nullptr;  // the connection it was made beside
    Display display;
    bool current = false;
    std::vector<Window> windows;
    Titles titles;
};

// Titles up to this long are kept; a longer one is kept as cut short, and a longer title is
// looked up on the display.
constexpr std::uint32_t kKeptTitleLongs = 1024;
constexpr std::size_t kKeptTitleBytes = std::size_t{kKeptTitleLongs} * 4;

bool Changes(const Display& d, const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY: {
            const xcb_atom_t atom = reinterpret_cast<const xcb_property_notify_event_t&>(event).atom;
            return atom == XCB_ATOM_WM_NAME || atom == d.atom(kNetWmName) || atom == d.atom(kWmState) ||
                   atom == d.atom(kNetClientListStacking);
        }
        case XCB_CREATE_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            return true;
        // Restacking and showing matter among the root's children only.
        case XCB_CONFIGURE_NOTIFY:
            return reinterpret_cast<const xcb_configure_notify_event_t&>(event).event == d.root;
        case XCB_MAP_NOTIFY:
            return reinterpret_cast<const xcb_map_notify_event_t&>(event).event == d.root;
        case XCB_UNMAP_NOTIFY:
            return reinterpret_cast<const xcb_unmap_notify_event_t&>(event).event == d.root;
        default:
            return false;  // errors for windows that went away meanwhile, and the like
    }
}

// A window that is made, shown, framed or renamed may bring a title; one that is moved,
// restacked, hidden or destroyed takes none away that a waiter waits for.
bool MayBringTitle(const Display& d, const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY:
        case XCB_CREATE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_MAP_NOTIFY:
            return Changes(d, event);
        default:
            return false;
    }
}

// Call with the lock held.
void Drain(Watcher& w) {
    bool told = false;
    while (xcb_generic_event_t* event = xcb->poll_for_event(w.display.connection)) {
        const Reply<xcb_generic_event_t> owned(event);
        if (Changes(w.display, *event)) w.current = false;
        told = told || MayBringTitle(w.display, *event);
    }
    if (told) window_changes::Tell();
}

// Reads the watcher's events as they come, so that they do not pile up between looks, and
// tells the waiters when the connection is lost.
void KeepDrained(Watcher* w) {
    pollfd ready{xcb->get_file_descriptor(w->display.connection), POLLIN, 0};
    while (!xcb->connection_has_error(w->display.connection)) {
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) break;
        const std::lock_guard lock(w->lock);
        Drain(*w);
    }
    window_changes::Tell();
}

Watcher* OpenWatcher(const Display& main) {
    xcb_window_t root = 0;
    xcb_connection_t* c = Connect(main.displayName.c_str(), root);
    if (c == nullptr) return nullptr;
    auto* w = new Watcher;
    w->main = &main;
    w->display.connection = c;
    w->display.displayName = main.displayName;
    w->display.root = root;
    w->display.atoms = main.atoms;
    w->display.watchMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    try {
        std::thread(KeepDrained, w).detach();
    } catch (const std::system_error&) {
        xcb->disconnect(c);
        delete w;
        return nullptr;
    }
    return w;
}

bool Lost(const Watcher& w) { return xcb->connection_has_error(w.display.connection) != 0; }

// One round trip, which tells a connection that its server has gone.
bool Reachable(const Display& d) {
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb->get_input_focus_reply(d.connection, xcb->get_input_focus(d.connection), nullptr));
    return focus != nullptr && !xcb->connection_has_error(d.connection);
}

// Made again beside a new connection of the process, or when its own was lost; none while it
// cannot be made.
Watcher* TheWatcher(const Display& main) {
    static std::mutex lock;
    // Never freed: its thread reads the connection until it is lost.
    static Watcher* watcher = nullptr;
    // Kept too, as a waiter may still hold one. One per server end.
    static auto* const lost = new std::vector<Watcher*>;
    const std::lock_guard guard(lock);
    if (watcher == nullptr || watcher->main != &main || Lost(*watcher)) {
        // A server that ended leaves the process's connection lost too, though it may not
        // know it yet: the new watcher must not take its atoms from the server before.
        if (watcher != nullptr && watcher->main == &main && !Reachable(main)) return nullptr;
        if (Watcher* made = OpenWatcher(main)) {
            if (watcher != nullptr) lost->push_back(watcher);
            watcher = made;
        }
    }
    return watcher != nullptr && watcher->main == &main && !Lost(*watcher) ? watcher : nullptr;
}

// What the kept list says of a title, where it can say.
struct KeptAnswer {
    bool known = false;  // false: the watcher's connection is lost, and the display is asked
    std::optional<Window> window;
};

KeptAnswer FromWatcher(Watcher& w, std::string_view utf8) {
    const std::lock_guard lock(w.lock);
    Drain(w);
    if (!w.current) {
        w.windows = TopLevels(w.display);
        w.titles = TitlesOf(w.display, w.windows, kKeptTitleLongs);
        w.current = true;
        // Events that came with the replies are read now: the fd told the reader nothing.
        Drain(w);
    }
    if (Lost(w)) {
        w.current = false;
        return {};
    }
    return {true, TopMost(w.windows, w.titles, utf8)};
}

}  // namespace

TitleNow TitleOnDisplay(std::string_view utf8) {
    if (!Named()) return TitleNow::Absent;
    const Display* d = TheDisplay();
    if (d == nullptr || utf8.size() > kKeptTitleBytes) return TitleNow::Untold;
    Watcher* w = TheWatcher(*d);
    if (w == nullptr) return TitleNow::Untold;
    const auto kept = FromWatcher(*w, utf8);
    if (!kept.known) return TitleNow::Untold;
    return kept.window ? TitleNow::Present : TitleNow::Absent;
}

std::optional<Window> FindByTitle(std::string_view utf8) {
    const Display* d = TheDisplay();
    if (d == nullptr) return std::nullopt;
    if (utf8.size() <= kKeptTitleBytes) {
        if (Watcher* w = TheWatcher(*d)) {
            if (const auto kept = FromWatcher(*w, utf8); kept.known) return kept.window;
        }
    }
    return LookUp(*d, utf8);
}

}  // namespace platform::linux_host::x11
