/*
 * Plays the window manager and message boxes of the fake device from a list of windows kept in its
 * state. The platform calls search that list, and posted messages, shown boxes and destroyed
 * windows are only recorded for a test to read back. Where the real call would block, a hook set
 * by the test runs in its place, with the lock released so that it can change the windows itself.
 * A title wait also spends a sleep of the budget set by RunFor, so it can end the running body
 * just as Sleep does.
 */
#include "platform/window.h"

#include <algorithm>

#include "platform/fake/state.h"
#include "platform/message_box.h"

namespace {

using fake::detail::Device;

constexpr std::uint32_t kFirstWindowMessage = 0xC000;

// The pointer goes into a vector: use it only under the lock and before a window is added or
// erased.
fake::detail::Window* FindById(Device& device, platform::WindowId window) {
    for (fake::detail::Window& w : device.windows) {
        if (w.id == window) return &w;
    }
    return nullptr;
}

std::string IdText(platform::WindowId window) { return std::to_string(window.value); }

// Titles must match exactly, case included.
bool HasTitle(const Device& device, std::u16string_view title) {
    return std::any_of(device.windows.begin(), device.windows.end(),
                       [title](const fake::detail::Window& w) { return w.title == title; });
}

}  // namespace

namespace platform {

std::optional<WindowId> FindWindow(std::u16string_view title) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "FindWindow " + fake::detail::ToUtf8(title));
    // When several windows share a title, the one added first is found.
    for (const fake::detail::Window& w : device.windows) {
        if (w.title == title) return w.id;
    }
    return std::nullopt;
}

TitleWait WaitForWindowTitle(std::u16string_view title, std::uint32_t milliseconds) {
    std::function<void(std::u16string_view)> hook;
    {
        auto lock = fake::detail::Lock();
        Device& device = fake::detail::State();
        fake::detail::Log(device, "WaitForWindowTitle " + fake::detail::ToUtf8(title));
        // Lost events win over a match: the answer is Untold even when the window exists.
        if (device.titleEventsLost) return TitleWait::Untold;
        if (HasTitle(device, title)) return TitleWait::MayExist;
        hook = device.onTitleWait;
    }
    // Blocked: what other programs do meanwhile.
    if (hook) hook(title);
    TitleWait result = TitleWait::TimedOut;
    {
        auto lock = fake::detail::Lock();
        Device& device = fake::detail::State();
        // Everything is looked up afresh, as the hook may have added or renamed windows or lost
        // the events.
        if (device.titleEventsLost) {
            result = TitleWait::Untold;
        } else if (HasTitle(device, title)) {
            result = TitleWait::MayExist;
        } else if (milliseconds != INFINITE) {
            // Only a wait that runs out costs time, and then the whole timeout: 250 ms from 1000
            // ends at 1250.
            device.now += milliseconds;
        }
    }
    // Reached only by a wait that blocked; the early returns above spend no sleep. The budget
    // comes first, so its last sleep stops the body even if the title has appeared.
    if (fake::detail::SpendSleep()) throw fake::Stop{};
    // Nothing is left that could end the wait: the thread would never go on.
    if (result == TitleWait::TimedOut && milliseconds == INFINITE) throw fake::Stop{};
    return result;
}

// True means the request was accepted, not that the window is gone. For one that ignores closing,
// the first call returns true and leaves it in place, and the second removes it.
bool DestroyWindow(WindowId window) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "DestroyWindow " + IdText(window));
    fake::detail::Window* w = FindById(device, window);
    if (!w) return false;
    // Another program's window is asked to close first, as on Linux; one that ignores the
    // request is destroyed when it is still there at the next call.
    if (w->ignoresClose && !w->askedToClose) {
        w->askedToClose = true;
        return true;
    }
    // Matches by id rather than through w, since erasing shifts the elements that w points into.
    std::erase_if(device.windows, [window](const fake::detail::Window& other) { return other.id == window; });
    device.destroyed.push_back(window);
    return true;
}

std::optional<WindowId> GetForegroundWindow() {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "GetForegroundWindow");
    // The foreground id may outlive its window, so it is checked against the list at each call.
    if (!device.foreground || !FindById(device, *device.foreground)) return std::nullopt;
    return device.foreground;
}

std::optional<std::uint32_t> GetWindowThreadProcessId(WindowId window) {
    auto lock = fake::detail::Lock();
    const fake::detail::Window* w = FindById(fake::detail::State(), window);
    // A missing window and one whose owner cannot be told give the same empty answer.
    if (!w || w->ownerUnknown) return std::nullopt;
    return w->owner;
}

bool PostMessage(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                 std::intptr_t lParam) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "PostMessage " + IdText(window) + " " + std::to_string(message));
    // A broadcast needs no window and is recorded once under HWND_BROADCAST, not once for each
    // window.
    if (!(window == HWND_BROADCAST) && !FindById(device, window)) return false;
    device.posted.push_back({window, message, wParam, lParam});
    return true;
}

std::uint32_t RegisterWindowMessage(std::u16string_view name) {
    auto lock = fake::detail::Lock();
    auto& messages = fake::detail::State().windowMessages;
    // The count serves as the next free number, which holds only while names are never removed.
    // The first name gets 0xC000, the second 0xC001, and a known name in any case gets its old
    // number back because try_emplace ignores next.
    const auto next = static_cast<std::uint32_t>(kFirstWindowMessage + messages.size());
    return messages.try_emplace(fake::detail::Fold(name), next).first->second;
}

int MessageBox(std::optional<WindowId> owner, std::u16string_view text,
               std::u16string_view caption, std::uint32_t type) {
    const fake::Box box{owner, std::u16string(text), std::u16string(caption), type};
    std::function<int(const fake::Box&)> hook;
    {
        auto lock = fake::detail::Lock();
        Device& device = fake::detail::State();
        fake::detail::Log(device, "MessageBox " + fake::detail::ToUtf8(caption));
        // Recorded before the hook runs, so a hook that reads Boxes() finds this box already
        // there.
        device.boxes.push_back(box);
        hook = device.onBox;
    }
    // Without a hook the answer is IDOK, whichever buttons type asks for.
    return hook ? hook(box) : IDOK;
}

}  // namespace platform

namespace fake {

platform::WindowId AddWindow(std::u16string_view title, std::uint32_t ownerPid) {
    auto lock = detail::Lock();
    detail::Device& device = detail::State();
    // The counter only goes up, so a destroyed window's id is not given to a later one.
    const platform::WindowId id{device.nextWindow++};
    device.windows.push_back({id, std::u16string(title), ownerPid, false});
    return id;
}

bool WindowExists(platform::WindowId window) {
    auto lock = detail::Lock();
    return FindById(detail::State(), window) != nullptr;
}

// The id is not checked here; GetForegroundWindow does that when it is asked.
void SetForeground(std::optional<platform::WindowId> window) {
    auto lock = detail::Lock();
    detail::State().foreground = window;
}

void SetOwnerUnknown(platform::WindowId window) {
    auto lock = detail::Lock();
    detail::Window* w = FindById(detail::State(), window);
    if (!w) detail::Fail("SetOwnerUnknown of a window that does not exist");
    w->ownerUnknown = true;
}

// Affects only the first DestroyWindow on the window, which then just marks it as asked.
void SetIgnoresClose(platform::WindowId window) {
    auto lock = detail::Lock();
    detail::Window* w = FindById(detail::State(), window);
    if (!w) detail::Fail("SetIgnoresClose of a window that does not exist");
    w->ignoresClose = true;
}

// May be called from an OnTitleWait hook to make the awaited title appear during the wait.
void SetTitle(platform::WindowId window, std::u16string_view title) {
    auto lock = detail::Lock();
    detail::Window* w = FindById(detail::State(), window);
    if (!w) detail::Fail("SetTitle of a window that does not exist");
    w->title = title;
}

void SetTitleEventsLost(bool lost) {
    auto lock = detail::Lock();
    detail::State().titleEventsLost = lost;
}

void OnTitleWait(std::function<void(std::u16string_view title)> hook) {
    auto lock = detail::Lock();
    detail::State().onTitleWait = std::move(hook);
}

std::vector<platform::WindowId> Destroyed() {
    auto lock = detail::Lock();
    return detail::State().destroyed;
}

std::vector<PostedMessage> Posted() {
    auto lock = detail::Lock();
    return detail::State().posted;
}

std::vector<Box> Boxes() {
    auto lock = detail::Lock();
    return detail::State().boxes;
}

// An empty function removes the hook, and boxes are answered with IDOK again.
void OnBox(std::function<int(const Box&)> hook) {
    auto lock = detail::Lock();
    detail::State().onBox = std::move(hook);
}

}  // namespace fake
