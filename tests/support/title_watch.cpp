#include "tests/support/title_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "tests/support/xcb_calls.h"

namespace vorlane_test {

namespace {

// The text of a property, none when the window lacks it or is gone.
std::optional<std::string> ReadText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace

struct TitleWatch::State {
    explicit State(std::string wanted) : title(std::move(wanted)) {}

    bool Connect(const std::string& display);
    void Run();
    void Handle(const xcb_generic_event_t& event);
    void Track(xcb_window_t window);
    void Update(xcb_window_t window);
    void Gone(xcb_window_t window);

    const std::string title;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    int stop = -1;
    std::thread reader;

    mutable std::mutex lock;
    std::vector<Sighting> sightings;
    std::map<xcb_window_t, std::size_t> open;  // window -> its sighting, while it has the title
};

bool TitleWatch::State::Connect(const std::string& display) {
    connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) return false;
    root = RootOf(connection);
    netWmName = InternAtom(connection, "_NET_WM_NAME");
    // Select first, then list: a window created in between is both listed and announced,
    // and tracking it twice does no harm.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    const Reply<xcb_generic_error_t> error(xcb_request_check(
        connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask)));
    if (error) return false;
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) Track(children[i]);
    stop = ::eventfd(0, EFD_CLOEXEC);
    return stop >= 0;
}

void TitleWatch::State::Run() {
    pollfd fds[] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        // Replies read while handling an event may bring more events in; take them all
        // before waiting on the connection again.
        while (const Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) Handle(*event);
        if (xcb_connection_has_error(connection) != 0) return;
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
    }
}

void TitleWatch::State::Handle(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            if (created.parent == root) Track(created.window);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& changed = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (changed.atom == netWmName || changed.atom == XCB_ATOM_WM_NAME) Update(changed.window);
            break;
        }
        case XCB_UNMAP_NOTIFY:
            Gone(reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window);
            break;
        case XCB_DESTROY_NOTIFY:
            Gone(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
            break;
        default:
            break;  // errors about windows that went before they could be looked at, and the rest
    }
}

// Hears of the window's title changes from now on, then reads the title it has: whatever it
// was given before the selection is in the reply.
void TitleWatch::State::Track(xcb_window_t window) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    Update(window);
}

void TitleWatch::State::Update(xcb_window_t window) {
    auto text = ReadText(connection, window, netWmName);
    if (!text) text = ReadText(connection, window, XCB_ATOM_WM_NAME);
    if (text != title) return Gone(window);
    const std::lock_guard guard(lock);
    if (open.contains(window)) return;
    open.emplace(window, sightings.size());
    sightings.push_back({Clock::now(), std::nullopt});
}

void TitleWatch::State::Gone(xcb_window_t window) {
    const std::lock_guard guard(lock);
    const auto found = open.find(window);
    if (found == open.end()) return;
    sightings[found->second].gone = Clock::now();
    open.erase(found);
}

TitleWatch::TitleWatch(const std::string& display, std::string title) : state_(std::make_unique<State>(std::move(title))) {
    if (state_->Connect(display)) state_->reader = std::thread([state = state_.get()] { state->Run(); });
}

TitleWatch::~TitleWatch() {
    if (state_->reader.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(state_->stop, &one, sizeof one);
        state_->reader.join();
    }
    if (state_->stop >= 0) ::close(state_->stop);
    xcb_disconnect(state_->connection);
}

bool TitleWatch::Watching() const {
    return state_->reader.joinable();
}

std::vector<TitleWatch::Sighting> TitleWatch::Sightings() const {
    const std::lock_guard guard(state_->lock);
    return state_->sightings;
}

}  // namespace vorlane_test
