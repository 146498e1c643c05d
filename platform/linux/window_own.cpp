/*
 * Keeps a process-wide list of the windows this process made and routes messages and destroy
 * requests to their handlers. An OwnWindow adds its entry when constructed and removes it when
 * destroyed; lookups by id, title or X window search the list under one lock. Handlers are taken
 * out as shared pointers and run after the lock is released, so they may call back into these
 * functions. Messages that the display delivers for a linked X window end in the same Post. New
 * and changed titles are told to window_changes for the sake of waiting threads.
 */
#include "platform/linux/window_own.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/linux/window_changes.h"
#include "platform/linux/window_x11.h"

namespace platform::linux_host {

namespace {

// Ids of own windows lie above every X window id, so the two never meet.
constexpr std::uint64_t kFirstOwnWindow = std::uint64_t{1} << 32;

struct Entry {
    WindowId id;
    std::u16string title;
    std::optional<std::uint32_t> x11Window;
    void* toolkitWindow = nullptr;
    // Shared, so that a handler can run outside the lock while the window goes away.
    std::shared_ptr<const OwnWindowHandlers> handlers;
};

struct Registry {
    std::mutex lock;
    std::vector<Entry> entries;  // oldest first
    std::uint64_t next = kFirstOwnWindow;
};

Registry& TheRegistry() {
    // Never freed: the display's reader thread may deliver until the process ends.
    static Registry* const registry = new Registry;
    return *registry;
}

// Searches from the newest entry back, so of two windows with one title the later one is found.
// The pointer holds only while the caller keeps the lock, since adding or erasing entries may move
// them.
template <typename Match>
Entry* FindEntry(Registry& r, Match match) {
    const auto it = std::find_if(r.entries.rbegin(), r.entries.rend(), match);
    return it == r.entries.rend() ? nullptr : &*it;
}

Entry* EntryOf(Registry& r, WindowId window) {
    return FindEntry(r, [window](const Entry& e) { return e.id == window; });
}

std::shared_ptr<const OwnWindowHandlers> HandlersOf(WindowId window) {
    Registry& r = TheRegistry();
    const std::lock_guard lock(r.lock);
    const Entry* entry = EntryOf(r, window);
    return entry ? entry->handlers : nullptr;
}

// Runs when a message arrives for a linked X window. If the entry has gone in the meantime, the
// message is dropped.
void DeliverFromDisplay(std::uint32_t x11Window, const x11::Message& message) {
    if (const auto window = own_windows::OfX11(x11Window)) {
        own_windows::Post(*window, message.message, message.wParam, message.lParam);
    }
}

}  // namespace

OwnWindow::OwnWindow(std::u16string_view title, OwnWindowHandlers handlers) {
    {
        Registry& r = TheRegistry();
        const std::lock_guard lock(r.lock);
        // Ids count up from 2^32 and are not given out again, so the id of a closed window does
        // not come to name a later one.
        id_ = WindowId{r.next++};
        r.entries.push_back({id_, std::u16string(title), std::nullopt, nullptr,
                             std::make_shared<const OwnWindowHandlers>(std::move(handlers))});
    }
    // Told once the entry is in the list and the lock is free, so that a woken waiter finds the
    // title on its next look.
    window_changes::Tell();
}

OwnWindow::~OwnWindow() {
    Registry& r = TheRegistry();
    const std::lock_guard lock(r.lock);
    std::erase_if(r.entries, [this](const Entry& e) { return e.id == id_; });
}

void OwnWindow::SetTitle(std::u16string_view title) {
    {
        Registry& r = TheRegistry();
        const std::lock_guard lock(r.lock);
        // The entry is there as long as this object is, because the destructor is what erases it;
        // hence no null check.
        EntryOf(r, id_)->title = title;
    }
    window_changes::Tell();
}

bool OwnWindow::SetX11Window(std::uint32_t window) {
    {
        Registry& r = TheRegistry();
        const std::lock_guard lock(r.lock);
        EntryOf(r, id_)->x11Window = window;
    }
    // The link is stored before messages are asked for, so that OfX11 can already match the first
    // one that arrives.
    return x11::Receive(window, DeliverFromDisplay);
}

void OwnWindow::SetToolkitWindow(void* window) {
    Registry& r = TheRegistry();
    const std::lock_guard lock(r.lock);
    EntryOf(r, id_)->toolkitWindow = window;
}

std::optional<OwnerWindow> OwnWindowOwner(WindowId window) {
    Registry& r = TheRegistry();
    const std::lock_guard lock(r.lock);
    const Entry* entry = EntryOf(r, window);
    if (entry == nullptr) return std::nullopt;
    return OwnerWindow{entry->x11Window, entry->toolkitWindow};
}

namespace own_windows {

std::optional<WindowId> Find(std::u16string_view title) {
    Registry& r = TheRegistry();
    const std::lock_guard lock(r.lock);
    const Entry* entry = FindEntry(r, [title](const Entry& e) { return e.title == title; });
    return entry ? std::optional(entry->id) : std::nullopt;
}

bool Exists(WindowId window) {
    Registry& r = TheRegistry();
    const std::lock_guard lock(r.lock);
    return EntryOf(r, window) != nullptr;
}

std::optional<WindowId> OfX11(std::uint32_t x11Window) {
    Registry& r = TheRegistry();
    const std::lock_guard lock(r.lock);
    // An entry without an X window holds an empty optional, which equals no number, not even 0.
    const Entry* entry = FindEntry(r, [x11Window](const Entry& e) { return e.x11Window == x11Window; });
    return entry ? std::optional(entry->id) : std::nullopt;
}

std::vector<std::uint32_t> X11Windows() {
    Registry& r = TheRegistry();
    const std::lock_guard lock(r.lock);
    std::vector<std::uint32_t> windows;
    for (const Entry& e : r.entries) {
        if (e.x11Window) windows.push_back(*e.x11Window);
    }
    return windows;
}

bool Post(WindowId window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    const auto handlers = HandlersOf(window);
    if (!handlers) return false;
    // A window without a post handler still counts as reached: the result tells whether the window
    // exists, not whether it acted.
    if (handlers->post) handlers->post(message, wParam, lParam);
    return true;
}

void PostToAll(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Collected first and called later, so that a handler may make or destroy own windows without
    // a deadlock or a broken loop.
    std::vector<std::shared_ptr<const OwnWindowHandlers>> all;
    {
        Registry& r = TheRegistry();
        const std::lock_guard lock(r.lock);
        for (const Entry& e : r.entries) all.push_back(e.handlers);
    }
    for (const auto& handlers : all) {
        if (handlers->post) handlers->post(message, wParam, lParam);
    }
}

bool Destroy(WindowId window) {
    const auto handlers = HandlersOf(window);
    if (!handlers) return false;
    if (!handlers->destroy) return false;
    handlers->destroy();
    return true;
}

}  // namespace own_windows

}  // namespace platform::linux_host
