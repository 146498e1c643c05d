#include "platform/message_box.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "platform/linux/device.h"
#include "platform/linux/qtbox/qtbox.h"
#include "platform/linux/standard_error.h"
#include "platform/linux/window_own.h"
#include "platform/linux/window_x11.h"

namespace platform {

namespace {

constexpr const char* kQtBoxLibrary = "libvorlane_qtbox.so";

struct QtBox {
    decltype(&vorlane_qtbox_show) show = nullptr;
    decltype(&vorlane_qtbox_close) close = nullptr;
};

// Beside the program, as installed; else in the device folder beside the program's folder,
// as for the build tree's tests and benchmarks; else where the library path says.
void* OpenLibrary() {
    std::error_code error;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (!error) {
        for (const auto& place : {folder, folder.parent_path() / "Windows"}) {
            if (void* library = ::dlopen((place / kQtBoxLibrary).c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
        }
    }
    return ::dlopen(kQtBoxLibrary, RTLD_NOW | RTLD_LOCAL);
}

std::optional<QtBox> LoadQtBox() {
    void* library = OpenLibrary();
    if (library == nullptr) return std::nullopt;
    QtBox box{reinterpret_cast<decltype(&vorlane_qtbox_show)>(::dlsym(library, "vorlane_qtbox_show")),
              reinterpret_cast<decltype(&vorlane_qtbox_close)>(::dlsym(library, "vorlane_qtbox_close"))};
    if (box.show == nullptr || box.close == nullptr) return std::nullopt;
    return box;
}

// Loaded with the first box, and kept: Qt cannot be unloaded.
const QtBox* TheQtBox() {
    static const std::optional<QtBox> box = LoadQtBox();
    return box ? &*box : nullptr;
}

// One box is one line: line breaks inside the text become spaces.
std::string OneLine(std::u16string_view caption, std::u16string_view text) {
    std::string line = linux_host::ToUtf8(caption) + ": ";
    const std::string body = linux_host::ToUtf8(text);
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
        line.push_back(body[i] == '\n' || body[i] == '\r' ? ' ' : body[i]);
    }
    return line + '\n';
}

// Without a display the box is told on standard error and is dismissed at once.
int TellOnStandardError(std::u16string_view text, std::u16string_view caption) {
    linux_host::WriteStandardError(OneLine(caption, text));
    return IDOK;
}

// While it is open the box is one of the process's own windows, found by its caption and
// closed by DestroyWindow.
struct OpenBox {
    const QtBox* qt = nullptr;
    std::u16string caption;
    std::mutex lock;
    std::optional<linux_host::OwnWindow> window;

    static void Opened(void* context, std::uint64_t box, std::uint32_t x11Window) {
        auto& open = *static_cast<OpenBox*>(context);
        const std::lock_guard guard(open.lock);
        open.window.emplace(open.caption, linux_host::OwnWindowHandlers{{}, [close = open.qt->close, box] { close(box); }});
        if (x11Window != 0) open.window->SetX11Window(x11Window);
    }
};

int ShowOnDisplay(const QtBox& qt, std::optional<WindowId> owner, std::u16string_view text,
                  std::u16string_view caption, std::uint32_t type) {
    const std::string captionUtf8 = linux_host::ToUtf8(caption);
    const std::string textUtf8 = linux_host::ToUtf8(text);
    VorlaneBoxRequest request{captionUtf8.c_str(), textUtf8.c_str(), type, 0, nullptr, &OpenBox::Opened, nullptr};
    if (owner) {
        if (const auto mine = linux_host::OwnWindowOwner(*owner)) {
            request.ownerX11Window = mine->x11Window.value_or(0);
            request.ownerWidget = mine->toolkitWindow;
        } else if (owner->value <= UINT32_MAX) {
            request.ownerX11Window = static_cast<std::uint32_t>(owner->value);
        }
    }
    OpenBox open;
    open.qt = &qt;
    open.caption = caption;
    request.context = &open;
    const int answer = qt.show(&request);
    {
        const std::lock_guard guard(open.lock);
        open.window.reset();
    }
    return answer != 0 ? answer : TellOnStandardError(text, caption);
}

}  // namespace

int MessageBox(std::optional<WindowId> owner, std::u16string_view text, std::u16string_view caption,
               std::uint32_t type) {
    if (linux_host::x11::Connected()) {
        if (const QtBox* qt = TheQtBox()) return ShowOnDisplay(*qt, owner, text, caption, type);
    }
    return TellOnStandardError(text, caption);
}

}  // namespace platform
