// What the single-copy start-up asks of the top-level windows, and the bringing forward of
// the copy that already runs.
#include "platform/linux/window_x11.h"

#include <algorithm>

#include "platform/linux/window_x11_display.h"
#include "platform/linux/window_x11_tree.h"

namespace platform::linux_host::x11 {

namespace {

constexpr std::uint32_t kWmStateIconic = 3;
constexpr std::uint32_t kSourcePager = 2;  // _NET_ACTIVE_WINDOW: asked for by the user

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
