#include "platform/window.h"

#include <algorithm>

#include "platform/fake/state.h"
#include "platform/message_box.h"

namespace {

using fake::detail::Device;

constexpr std::uint32_t kFirstWindowMessage = 0xC000;

fake::detail::Window* FindById(Device& device, platform::WindowId window) {
    for (fake::detail::Window& w : device.windows) {
        if (w.id == window) return &w;
    }
    return nullptr;
}

std::string IdText(platform::WindowId window) { return std::to_string(window.value); }

}  // namespace

namespace platform {

std::optional<WindowId> FindWindow(std::u16string_view title) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "FindWindow " + fake::detail::ToUtf8(title));
    for (const fake::detail::Window& w : device.windows) {
        if (w.title == title) return w.id;
    }
    return std::nullopt;
}

bool DestroyWindow(WindowId window) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "DestroyWindow " + IdText(window));
    if (!FindById(device, window)) return false;
    std::erase_if(device.windows, [window](const fake::detail::Window& w) { return w.id == window; });
    device.destroyed.push_back(window);
    return true;
}

std::optional<WindowId> GetForegroundWindow() {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "GetForegroundWindow");
    if (!device.foreground || !FindById(device, *device.foreground)) return std::nullopt;
    return device.foreground;
}

std::optional<std::uint32_t> GetWindowThreadProcessId(WindowId window) {
    auto lock = fake::detail::Lock();
    const fake::detail::Window* w = FindById(fake::detail::State(), window);
    if (!w || w->ownerUnknown) return std::nullopt;
    return w->owner;
}

bool PostMessage(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                 std::intptr_t lParam) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "PostMessage " + IdText(window) + " " + std::to_string(message));
    if (!(window == HWND_BROADCAST) && !FindById(device, window)) return false;
    device.posted.push_back({window, message, wParam, lParam});
    return true;
}

std::uint32_t RegisterWindowMessage(std::u16string_view name) {
    auto lock = fake::detail::Lock();
    auto& messages = fake::detail::State().windowMessages;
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
        device.boxes.push_back(box);
        hook = device.onBox;
    }
    return hook ? hook(box) : IDOK;
}

}  // namespace platform

namespace fake {

platform::WindowId AddWindow(std::u16string_view title, std::uint32_t ownerPid) {
    auto lock = detail::Lock();
    detail::Device& device = detail::State();
    const platform::WindowId id{device.nextWindow++};
    device.windows.push_back({id, std::u16string(title), ownerPid, false});
    return id;
}

bool WindowExists(platform::WindowId window) {
    auto lock = detail::Lock();
    return FindById(detail::State(), window) != nullptr;
}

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

void OnBox(std::function<int(const Box&)> hook) {
    auto lock = detail::Lock();
    detail::State().onBox = std::move(hook);
}

}  // namespace fake
