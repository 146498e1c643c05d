#include "platform/linux/window_x11.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <system_error>
#include <thread>
#include <utility>

namespace platform::linux_host::x11 {

namespace {

// xcb hands out replies, errors and events from malloc.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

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

// Only our programs select this on their own windows, so a posted message reaches them
// and no other client, which would not know what to make of it.
constexpr std::uint32_t kMessageMask = XCB_EVENT_MASK_COLOR_MAP_CHANGE;

// A reparenting window manager nests the client this deep in its frame at most.
constexpr int kFrameDepth = 3;

// Parent links followed from a focused window up to its top-level window.
constexpr int kMaxNesting = 64;

constexpr std::uint32_t kWmStateIconic = 3;
constexpr std::uint32_t kSourcePager = 2;  // _NET_ACTIVE_WINDOW: asked for by the user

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

// libxcb is loaded with the display, so that a program that runs without one carries none
// of it.
#define VORLANE_XCB_CALLS(X) \
    X(change_window_attributes) \
    X(change_window_attributes_checked) \
    X(configure_window_checked) \
    X(connect) \
    X(connection_has_error) \
    X(destroy_window_checked) \
    X(disconnect) \
    X(get_extension_data) \
    X(get_file_descriptor) \
    X(get_input_focus) \
    X(get_input_focus_reply) \
    X(get_property) \
    X(get_property_reply) \
    X(get_property_value) \
    X(get_property_value_length) \
    X(get_setup) \
    X(get_window_attributes) \
    X(get_window_attributes_reply) \
    X(intern_atom) \
    X(intern_atom_reply) \
    X(poll_for_event) \
    X(query_tree) \
    X(query_tree_children) \
    X(query_tree_children_length) \
    X(query_tree_reply) \
    X(request_check) \
    X(res_client_id_value_next) \
    X(res_client_id_value_value) \
    X(res_client_id_value_value_length) \
    X(res_query_client_ids) \
    X(res_query_client_ids_ids_iterator) \
    X(res_query_client_ids_reply) \
    X(res_query_version) \
    X(res_query_version_reply) \
    X(screen_next) \
    X(send_event_checked) \
    X(set_input_focus_checked) \
    X(setup_roots_iterator) \
    X(wait_for_event)

struct Xcb {
#define VORLANE_XCB_POINTER(name) decltype(&::xcb_##name) name = nullptr;
    VORLANE_XCB_CALLS(VORLANE_XCB_POINTER)
#undef VORLANE_XCB_POINTER
    xcb_extension_t* res_id = nullptr;
};

// Every call of libxcb goes through here; set before the first connection is made.
const Xcb* xcb = nullptr;

void* Symbol(const std::array<void*, 2>& libraries, const char* name) {
    for (void* library : libraries) {
        if (void* symbol = ::dlsym(library, name)) return symbol;
    }
    return nullptr;
}

// Loaded once and kept; none when the libraries are not installed.
const Xcb* LoadXcb() {
    const std::array<void*, 2> libraries = {::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL),
                                            ::dlopen("libxcb-res.so.0", RTLD_NOW | RTLD_LOCAL)};
    if (libraries[0] == nullptr || libraries[1] == nullptr) return nullptr;
    auto* loaded = new Xcb;
    bool complete = true;
#define VORLANE_XCB_LOAD(name)                                                                  \
    loaded->name = reinterpret_cast<decltype(loaded->name)>(Symbol(libraries, "xcb_" #name)); \
    complete = complete && loaded->name != nullptr;
    VORLANE_XCB_CALLS(VORLANE_XCB_LOAD)
#undef VORLANE_XCB_LOAD
    loaded->res_id = static_cast<xcb_extension_t*>(Symbol(libraries, "xcb_res_id"));
    if (!complete || loaded->res_id == nullptr) {
        delete loaded;
        return nullptr;
    }
    return loaded;
}

xcb_screen_t* ScreenOf(xcb_connection_t* c, int number) {
    for (auto it = xcb->setup_roots_iterator(xcb->get_setup(c)); it.rem > 0; xcb->screen_next(&it), --number) {
        if (number == 0) return it.data;
    }
    return nullptr;
}

bool HasClientPids(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb->get_extension_data(c, xcb->res_id);
    if (extension == nullptr || !extension->present) return false;
    Reply<xcb_res_query_version_reply_t> version(
        xcb->res_query_version_reply(c, xcb->res_query_version(c, 1, 2), nullptr));
    return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

void InternAtoms(Display& display) {
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (std::size_t i = 0; i < kAtomCount; ++i) {
        cookies[i] = xcb->intern_atom(display.connection, 0, static_cast<std::uint16_t>(kAtomNames[i].size()),
                                     kAtomNames[i].data());
    }
    for (std::size_t i = 0; i < kAtomCount; ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb->intern_atom_reply(display.connection, cookies[i], nullptr));
        display.atoms[i] = reply ? reply->atom : XCB_NONE;
    }
}

xcb_connection_t* Connect(const char* name, xcb_window_t& root) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb->connect(name, &screenNumber);
    xcb_screen_t* screen = xcb->connection_has_error(c) ? nullptr : ScreenOf(c, screenNumber);
    if (screen == nullptr) {
        xcb->disconnect(c);
        return nullptr;
    }
    // The programs this one starts must not inherit the connection.
    ::fcntl(xcb->get_file_descriptor(c), F_SETFD, FD_CLOEXEC);
    root = screen->root;
    return c;
}

Display* Open() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    xcb = LoadXcb();
    if (xcb == nullptr) return nullptr;
    xcb_window_t root = 0;
    xcb_connection_t* c = Connect(name, root);
    if (c == nullptr) return nullptr;
    auto* display = new Display;
    display->connection = c;
    display->displayName = name;
    display->root = root;
    InternAtoms(*display);
    display->clientPids = HasClientPids(c);
    return display;
}

Display* TheDisplay() {
    // Never freed: worker threads may use the connection until the process ends.
    static Display* const display = Open();
    if (display == nullptr || xcb->connection_has_error(display->connection)) return nullptr;
    // Without a reader, events that every client is sent (MappingNotify) would pile up.
    if (!display->reading) {
        while (xcb_generic_event_t* event = xcb->poll_for_event(display->connection)) std::free(event);
    }
    return display;
}

void Watch(const Display& d, Window w) {
    if (d.watchMask != 0) xcb->change_window_attributes(d.connection, w, XCB_CW_EVENT_MASK, &d.watchMask);
}

std::vector<Window> ChildrenOf(const xcb_query_tree_reply_t* tree) {
    const Window* children = xcb->query_tree_children(tree);
    return {children, children + xcb->query_tree_children_length(tree)};
}

std::vector<std::vector<Window>> ChildrenOf(const Display& d, const std::vector<Window>& windows) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const Window w : windows) {
        Watch(d, w);
        cookies.push_back(xcb->query_tree(d.connection, w));
    }
    std::vector<std::vector<Window>> children(windows.size());
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_query_tree_reply_t> tree(xcb->query_tree_reply(d.connection, cookies[i], nullptr));
        if (tree) children[i] = ChildrenOf(tree.get());
    }
    return children;
}

xcb_get_property_cookie_t AskProperty(const Display& d, Window w, xcb_atom_t property, xcb_atom_t type,
                                      std::uint32_t longs) {
    Watch(d, w);
    return xcb->get_property(d.connection, 0, w, property, type, 0, longs);
}

Reply<xcb_get_property_reply_t> TakeProperty(const Display& d, xcb_get_property_cookie_t cookie) {
    return Reply<xcb_get_property_reply_t>(xcb->get_property_reply(d.connection, cookie, nullptr));
}

// Properties of one name of many windows: all requests go out before the first reply is
// read, so the whole batch costs one round trip.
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

bool Present(const Reply<xcb_get_property_reply_t>& reply) { return reply && reply->type != XCB_NONE; }

std::optional<std::uint32_t> Cardinal(const Reply<xcb_get_property_reply_t>& reply) {
    if (!Present(reply) || reply->format != 32 || xcb->get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<const std::uint32_t*>(xcb->get_property_value(reply.get()));
}

std::string_view Bytes(const xcb_get_property_reply_t& reply) {
    return {static_cast<const char*>(xcb->get_property_value(&reply)),
            static_cast<std::size_t>(xcb->get_property_value_length(&reply))};
}

std::vector<xcb_atom_t> Atoms(const Reply<xcb_get_property_reply_t>& reply) {
    if (!Present(reply) || reply->format != 32) return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb->get_property_value(reply.get()));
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

// With a reparenting window manager a top-level window is a frame, and the client inside it
// is the window that carries WM_STATE. A window without one below it is its own client.
std::vector<Window> Clients(const Display& d, const std::vector<Window>& tops) {
    std::vector<Window> clients = tops;
    std::vector<bool> found(tops.size(), false);
    std::vector<std::pair<std::size_t, Window>> candidates;  // (top-level, window below it)
    for (std::size_t i = 0; i < tops.size(); ++i) candidates.emplace_back(i, tops[i]);
    for (int depth = 0; !candidates.empty(); ++depth) {
        std::vector<Window> windows;
        for (const auto& candidate : candidates) windows.push_back(candidate.second);
        const auto states = Properties(d, windows, d.atom(kWmState), XCB_GET_PROPERTY_TYPE_ANY, 0);
        std::vector<std::pair<std::size_t, Window>> frames;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const auto [top, window] = candidates[k];
            if (found[top]) continue;
            if (Present(states[k])) {
                clients[top] = window;
                found[top] = true;
            } else {
                frames.push_back(candidates[k]);
            }
        }
        candidates.clear();
        if (depth == kFrameDepth) break;
        windows.clear();
        for (const auto& frame : frames) windows.push_back(frame.second);
        const auto children = ChildrenOf(d, windows);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            for (const Window child : children[k]) candidates.emplace_back(frames[k].first, child);
        }
    }
    return clients;
}

// A client list longer than this is not believed; the search below takes over.
constexpr std::uint32_t kMaxClients = 4096;

std::vector<Window> WindowList(const Reply<xcb_get_property_reply_t>& reply) {
    if (!Present(reply) || reply->type != XCB_ATOM_WINDOW || reply->bytes_after != 0) return {};
    return Atoms(reply);
}

// Besides the clients it lists, a window manager leaves windows it does not manage as
// children of the root: those never shown (withdrawn) and override-redirect ones. Each is its
// own client unless a frame of a listed client turns up below it.
std::vector<Window> Unmanaged(const Display& d, const std::vector<Window>& tops, const std::vector<Window>& listed) {
    std::vector<Window> others;
    for (const Window w : tops) {
        if (std::find(listed.begin(), listed.end(), w) == listed.end()) others.push_back(w);
    }
    const auto attributes = AttributesOf(d, others);
    std::vector<Window> unmanaged;
    for (std::size_t i = 0; i < others.size(); ++i) {
        if (attributes[i] && (attributes[i]->override_redirect || attributes[i]->map_state == XCB_MAP_STATE_UNMAPPED)) {
            unmanaged.push_back(others[i]);
        }
    }
    std::vector<Window> clients;
    for (const Window w : Clients(d, unmanaged)) {
        if (std::find(listed.begin(), listed.end(), w) == listed.end()) clients.push_back(w);
    }
    return clients;
}

// The root's children, whether a window manager redirects them (it then frames them) and the
// stack of clients it keeps, in one round trip. Without a window manager every child of the
// root is a client; with one that keeps the stack the listed clients are the shown ones, above
// the windows it leaves alone; with any other the frames are searched.
std::vector<Window> TopLevels(const Display& d) {
    Watch(d, d.root);
    const auto treeCookie = xcb->query_tree(d.connection, d.root);
    const auto rootCookie = xcb->get_window_attributes(d.connection, d.root);
    const auto stackCookie = AskProperty(d, d.root, d.atom(kNetClientListStacking), XCB_ATOM_WINDOW, kMaxClients);
    Reply<xcb_query_tree_reply_t> tree(xcb->query_tree_reply(d.connection, treeCookie, nullptr));
    Reply<xcb_get_window_attributes_reply_t> root(xcb->get_window_attributes_reply(d.connection, rootCookie, nullptr));
    const auto stack = TakeProperty(d, stackCookie);
    if (!tree) return {};
    auto tops = ChildrenOf(tree.get());
    const bool managed = !root || (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
    if (!managed) return tops;
    auto listed = WindowList(stack);
    if (listed.empty()) return Clients(d, tops);
    auto clients = Unmanaged(d, tops, listed);
    clients.insert(clients.end(), listed.begin(), listed.end());
    return clients;
}

// The child of the root that holds `window`: the frame of a managed client.
std::optional<Window> RootChildOf(const Display& d, Window window) {
    for (int level = 0; level < kMaxNesting; ++level) {
        Reply<xcb_query_tree_reply_t> tree(xcb->query_tree_reply(d.connection, xcb->query_tree(d.connection, window), nullptr));
        if (!tree || tree->parent == XCB_NONE) return std::nullopt;
        if (tree->parent == d.root) return window;
        window = tree->parent;
    }
    return std::nullopt;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

// _NET_WM_NAME in UTF-8 where the window has one, else WM_NAME (Latin-1 when typed STRING);
// none when the reply was cut short (bytes_after): the title is longer than was asked for.
std::optional<std::string> TitleOf(const Display& d, const Reply<xcb_get_property_reply_t>& net,
                                   const Reply<xcb_get_property_reply_t>& plain) {
    if (Present(net) && net->type == d.atom(kUtf8String) && net->format == 8) {
        if (net->bytes_after != 0) return std::nullopt;
        return std::string(Bytes(*net));
    }
    if (Present(plain) && plain->format == 8) {
        if (plain->bytes_after != 0) return std::nullopt;
        return plain->type == XCB_ATOM_STRING ? Latin1ToUtf8(Bytes(*plain)) : std::string(Bytes(*plain));
    }
    return std::string();  // a window without a name has the empty title
}

using Titles = std::vector<std::optional<std::string>>;

// The titles of the windows, each read up to `longs` 4-byte units, in one round trip.
Titles TitlesOf(const Display& d, const std::vector<Window>& windows, std::uint32_t longs) {
    std::vector<xcb_get_property_cookie_t> net, plain;
    for (const Window w : windows) {
        net.push_back(AskProperty(d, w, d.atom(kNetWmName), d.atom(kUtf8String), longs));
        plain.push_back(AskProperty(d, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, longs));
    }
    Titles titles;
    titles.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto netName = TakeProperty(d, net[i]);
        const auto plainName = TakeProperty(d, plain[i]);
        titles.push_back(TitleOf(d, netName, plainName));
    }
    return titles;
}

// The stack lists the bottom first; the top-most match wins.
std::optional<Window> TopMost(const std::vector<Window>& windows, const Titles& titles, std::string_view utf8) {
    for (std::size_t i = windows.size(); i-- > 0;) {
        if (titles[i] == utf8) return windows[i];
    }
    return std::nullopt;
}

// A look at the display as it is now.
std::optional<Window> LookUp(const Display& d, std::string_view utf8) {
    const auto windows = TopLevels(d);
    // Enough of each title to tell it from `utf8`; a longer one reads as cut short.
    return TopMost(windows, TitlesOf(d, windows, static_cast<std::uint32_t>(utf8.size() / 4 + 1)), utf8);
}

// The top-level clients and their titles, kept on a connection of their own that is told of
// every change to what was read; a look with nothing changed since costs no round trip.
// Its events are read only under the lock, so none can be taken and not yet heeded when a look
// decides the list is still current.
struct Watcher {
    std::mutex lock;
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

// Call with the lock held.
void Drain(Watcher& w) {
    while (xcb_generic_event_t* event = xcb->poll_for_event(w.display.connection)) {
        const Reply<xcb_generic_event_t> owned(event);
        if (Changes(w.display, *event)) w.current = false;
    }
}

// Reads the watcher's events as they come, so that they do not pile up between looks.
void KeepDrained(Watcher* w) {
    pollfd ready{xcb->get_file_descriptor(w->display.connection), POLLIN, 0};
    while (!xcb->connection_has_error(w->display.connection)) {
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
        const std::lock_guard lock(w->lock);
        Drain(*w);
    }
}

Watcher* OpenWatcher(const Display& main) {
    xcb_window_t root = 0;
    xcb_connection_t* c = Connect(main.displayName.c_str(), root);
    if (c == nullptr) return nullptr;
    auto* w = new Watcher;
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

Watcher* TheWatcher(const Display& main) {
    // Never freed: its thread reads the connection until the process ends.
    static Watcher* const watcher = OpenWatcher(main);
    return watcher;
}

// What the kept list says; none when the watcher's connection is lost.
std::optional<std::optional<Window>> FromWatcher(Watcher& w, std::string_view utf8) {
    const std::lock_guard lock(w.lock);
    Drain(w);
    if (!w.current) {
        w.windows = TopLevels(w.display);
        w.titles = TitlesOf(w.display, w.windows, kKeptTitleLongs);
        w.current = true;
    }
    if (xcb->connection_has_error(w.display.connection)) {
        w.current = false;
        return std::nullopt;
    }
    return TopMost(w.windows, w.titles, utf8);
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

xcb_void_cookie_t SendEvent(const Display& d, Window destination, std::uint32_t mask,
                            const xcb_client_message_event_t& event) {
    static_assert(sizeof event == 32, "X events are 32 bytes");
    return xcb->send_event_checked(d.connection, 0, destination, mask, reinterpret_cast<const char*>(&event));
}

bool Succeeded(const Display& d, xcb_void_cookie_t cookie) {
    Reply<xcb_generic_error_t> error(xcb->request_check(d.connection, cookie));
    return !error && !xcb->connection_has_error(d.connection);
}

xcb_client_message_event_t Posted(const Display& d, Window window, const Message& message) {
    const auto w = static_cast<std::uint64_t>(message.wParam);
    const auto l = static_cast<std::uint64_t>(message.lParam);
    return ClientMessage(window, d.atom(kPostedMessage),
                         {message.message, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(w >> 32),
                          static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(l >> 32)});
}

Message Unpack(const xcb_client_message_event_t& event) {
    const std::uint32_t* data = event.data.data32;
    return {data[0], static_cast<std::uintptr_t>(data[1] | (std::uint64_t{data[2]} << 32)),
            static_cast<std::intptr_t>(data[3] | (std::uint64_t{data[4]} << 32))};
}

void ReadEvents(Display* d) {
    while (xcb_generic_event_t* event = xcb->wait_for_event(d->connection)) {
        Reply<xcb_generic_event_t> owned(event);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) continue;
        const auto& message = *reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message.type != d->atom(kPostedMessage) || message.format != 32) continue;
        if (const Deliver deliver = d->deliver.load()) deliver(message.window, Unpack(message));
    }
}

// The client and kind of id that an answer of the X resource extension is about: the
// leading member of each value.
const xcb_res_client_id_spec_t& IdKind(const xcb_res_client_id_value_t& value) {
    static_assert(std::is_standard_layout_v<xcb_res_client_id_value_t>);
    return *reinterpret_cast<const xcb_res_client_id_spec_t*>(&value);
}

std::optional<std::uint32_t> PidFromServer(const Display& d, Window window) {
    if (!d.clientPids) return std::nullopt;
    xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> ids(
        xcb->res_query_client_ids_reply(d.connection, xcb->res_query_client_ids(d.connection, 1, &wanted), nullptr));
    if (!ids) return std::nullopt;
    for (auto it = xcb->res_query_client_ids_ids_iterator(ids.get()); it.rem > 0; xcb->res_client_id_value_next(&it)) {
        if ((IdKind(*it.data).mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb->res_client_id_value_value_length(it.data) == 1) {
            return *xcb->res_client_id_value_value(it.data);
        }
    }
    return std::nullopt;
}

std::string HostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

// _NET_WM_PID names a process of the machine in WM_CLIENT_MACHINE, which must be this one.
std::optional<std::uint32_t> PidFromWindow(const Display& d, Window window) {
    const auto pidCookie = AskProperty(d, window, d.atom(kNetWmPid), XCB_ATOM_CARDINAL, 1);
    const auto machineCookie = AskProperty(d, window, d.atom(kWmClientMachine), XCB_ATOM_STRING, 64);
    const auto pid = TakeProperty(d, pidCookie);
    const auto machine = TakeProperty(d, machineCookie);
    if (!Present(machine) || machine->format != 8 || machine->bytes_after != 0) return std::nullopt;
    std::string_view host = Bytes(*machine);
    while (!host.empty() && host.back() == '\0') host.remove_suffix(1);
    if (host != HostName()) return std::nullopt;
    return Cardinal(pid);
}

bool Exists(const Display& d, Window window) {
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb->get_window_attributes_reply(
        d.connection, xcb->get_window_attributes(d.connection, window), nullptr));
    return attributes != nullptr;
}

std::vector<std::string> Classes(const Reply<xcb_get_property_reply_t>& reply) {
    if (!Present(reply) || reply->format != 8) return {};
    std::vector<std::string> classes;
    std::string_view bytes = Bytes(*reply);
    while (!bytes.empty()) {
        const auto end = std::min(bytes.find('\0'), bytes.size());
        classes.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return classes;
}

bool Viewable(const Reply<xcb_get_window_attributes_reply_t>& attributes) {
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

void Raise(const Display& d, Window window) {
    if (const auto frame = RootChildOf(d, window)) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        Succeeded(d, xcb->configure_window_checked(d.connection, *frame, XCB_CONFIG_WINDOW_STACK_MODE, &above));
    }
}

}  // namespace

bool Connected() { return TheDisplay() != nullptr; }

std::vector<Window> TopLevels() {
    const Display* d = TheDisplay();
    return d ? TopLevels(*d) : std::vector<Window>{};
}

std::optional<Window> FindByTitle(std::string_view utf8) {
    const Display* d = TheDisplay();
    if (d == nullptr) return std::nullopt;
    if (utf8.size() <= kKeptTitleBytes) {
        if (Watcher* w = TheWatcher(*d)) {
            if (const auto found = FromWatcher(*w, utf8)) return *found;
        }
    }
    return LookUp(*d, utf8);
}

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
    const auto top = RootChildOf(*d, focus->focus);
    if (!top) return std::nullopt;
    return Clients(*d, {*top}).front();
}

std::optional<std::uint32_t> OwnerPid(Window window) {
    const Display* d = TheDisplay();
    if (d == nullptr || !Exists(*d, window)) return std::nullopt;
    if (const auto pid = PidFromServer(*d, window); pid && *pid != 0) return pid;
    return PidFromWindow(*d, window);
}

bool Close(Window window) {
    const Display* d = TheDisplay();
    if (d == nullptr) return false;
    const auto protocols = TakeProperty(*d, AskProperty(*d, window, d->atom(kWmProtocols), XCB_ATOM_ATOM, 64));
    if (!protocols) return false;  // no such window
    const auto atoms = Atoms(protocols);
    if (std::find(atoms.begin(), atoms.end(), d->atom(kWmDeleteWindow)) == atoms.end()) {
        return Succeeded(*d, xcb->destroy_window_checked(d->connection, window));
    }
    const auto request = ClientMessage(window, d->atom(kWmProtocols), {d->atom(kWmDeleteWindow), XCB_CURRENT_TIME, 0, 0, 0});
    return Succeeded(*d, SendEvent(*d, window, XCB_EVENT_MASK_NO_EVENT, request));
}

bool Post(Window window, const Message& message) {
    const Display* d = TheDisplay();
    return d != nullptr && Succeeded(*d, SendEvent(*d, window, kMessageMask, Posted(*d, window, message)));
}

void Broadcast(const Message& message, const std::vector<Window>& skip) {
    const Display* d = TheDisplay();
    if (d == nullptr) return;
    std::vector<xcb_void_cookie_t> sent;
    for (const Window w : TopLevels(*d)) {
        if (std::find(skip.begin(), skip.end(), w) != skip.end()) continue;
        sent.push_back(SendEvent(*d, w, kMessageMask, Posted(*d, w, message)));
    }
    // A window that went away meanwhile is simply not reached.
    for (const auto cookie : sent) Succeeded(*d, cookie);
}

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
    d->deliver = deliver;
    d->reading = true;
    try {
        std::call_once(d->readerStarted, [d] { std::thread(ReadEvents, d).detach(); });
    } catch (const std::system_error&) {
        d->reading = false;
        return false;
    }
    const std::uint32_t mask = kMessageMask;
    return Succeeded(*d, xcb->change_window_attributes_checked(d->connection, window, XCB_CW_EVENT_MASK, &mask));
}

std::vector<Traits> TraitsOf(const std::vector<Window>& windows) {
    std::vector<Traits> traits(windows.size());
    const Display* d = TheDisplay();
    if (d == nullptr) return traits;
    const auto attributes = AttributesOf(*d, windows);
    const auto transient = Properties(*d, windows, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    const auto types = Properties(*d, windows, d->atom(kNetWmWindowType), XCB_ATOM_ATOM, 32);
    const auto classes = Properties(*d, windows, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64);
    const auto states = Properties(*d, windows, d->atom(kWmState), d->atom(kWmState), 1);
    std::vector<Window> owners;
    for (const auto& reply : transient) owners.push_back(Cardinal(reply).value_or(XCB_NONE));
    // Toolkits make a dialog without a parent transient for a hidden leader window: only a
    // window that is shown counts as an owner.
    const auto ownerAttributes = AttributesOf(*d, owners);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        Traits& t = traits[i];
        t.window = windows[i];
        t.visible = Viewable(attributes[i]) || Cardinal(states[i]) == kWmStateIconic;
        t.owned = owners[i] != XCB_NONE && owners[i] != d->root && Viewable(ownerAttributes[i]);
        const auto typeAtoms = Atoms(types[i]);
        t.tool = (attributes[i] && attributes[i]->override_redirect) ||
                 std::find(typeAtoms.begin(), typeAtoms.end(), d->atom(kTypeUtility)) != typeAtoms.end() ||
                 std::find(typeAtoms.begin(), typeAtoms.end(), d->atom(kTypeToolbar)) != typeAtoms.end();
        t.classes = Classes(classes[i]);
    }
    return traits;
}

bool Activate(Window window) {
    const Display* d = TheDisplay();
    if (d == nullptr || !Exists(*d, window)) return false;
    // A window manager that keeps the active window activates it; without one, raising and
    // focusing it directly does the same.
    const auto request = ClientMessage(window, d->atom(kNetActiveWindow), {kSourcePager, XCB_CURRENT_TIME, 0, 0, 0});
    Succeeded(*d, SendEvent(*d, d->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, request));
    Raise(*d, window);
    const auto tops = TopLevels(*d);
    const auto transient = Properties(*d, tops, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    for (std::size_t i = 0; i < tops.size(); ++i) {
        if (tops[i] != window && Cardinal(transient[i]) == window) Raise(*d, tops[i]);
    }
    // Fails harmlessly for a window that is not shown.
    Succeeded(*d, xcb->set_input_focus_checked(d->connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
    return true;
}

}  // namespace platform::linux_host::x11
