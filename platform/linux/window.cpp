#include "platform/window.h"

#include <cstdint>

#include "platform/linux/device.h"

namespace platform {

namespace {

// Registered messages take the range the device gives them.
constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;
constexpr std::uint32_t kRegisteredMessages = 0x3FFF;

// Names of registered messages match without regard to case, as on the device.
std::string FoldedUtf8(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return linux_host::ToUtf8(folded);
}

// FNV-1a: the same on every machine and in every build.
std::uint32_t StableHash(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

// Without a display no other window exists and the process has made none of its own.
std::optional<WindowId> FindWindow(std::u16string_view) { return std::nullopt; }

bool DestroyWindow(WindowId) { return false; }

std::optional<WindowId> GetForegroundWindow() { return std::nullopt; }

std::optional<std::uint32_t> GetWindowThreadProcessId(WindowId) { return std::nullopt; }

bool PostMessage(WindowId window, std::uint32_t, std::uintptr_t, std::intptr_t) {
    // A broadcast to no window at all is still a broadcast that was posted.
    return window == HWND_BROADCAST;
}

std::uint32_t RegisterWindowMessage(std::u16string_view name) {
    return kFirstRegisteredMessage + StableHash(FoldedUtf8(name)) % kRegisteredMessages;
}

}  // namespace platform
