#include "platform/linux/window_x11_tree.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform::linux_host::x11 {

namespace {

// A reparenting window manager nests the client this deep in its frame at most.
constexpr int kFrameDepth = 3;

// Parent links followed from a focused window up to its top-level window.
constexpr int kMaxNesting = 64;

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

}  // namespace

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

namespace {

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

}  // namespace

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

std::optional<Window> RootChildOf(const Display& d, Window window) {
    for (int level = 0; level < kMaxNesting; ++level) {
        Reply<xcb_query_tree_reply_t> tree(xcb->query_tree_reply(d.connection, xcb->query_tree(d.connection, window), nullptr));
        if (!tree || tree->parent == XCB_NONE) return std::nullopt;
        if (tree->parent == d.root) return window;
        window = tree->parent;
    }
    return std::nullopt;
}

std::vector<Window> TopLevels() {
    const Display* d = TheDisplay();
    return d ? TopLevels(*d) : std::vector<Window>{};
}

}  // namespace platform::linux_host::x11
