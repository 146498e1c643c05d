// Top-level windows and messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct WindowId {
    std::uint64_t value = 0;
    friend bool operator==(WindowId, WindowId) = default;
};

// The target of a message posted to every top-level window.
inline constexpr WindowId HWND_BROADCAST{0xFFFF};

inline constexpr std::uint32_t WM_HIBERNATE = 0x03FF;

// FindWindow with no class: the top-level window whose title is exactly `title`.
std::optional<WindowId> FindWindow(std::u16string_view title);

bool DestroyWindow(WindowId window);

std::optional<WindowId> GetForegroundWindow();

// The id of the process that owns the window; none when it cannot be learned.
std::optional<std::uint32_t> GetWindowThreadProcessId(WindowId window);

// Posts without waiting for the message to be handled; HWND_BROADCAST reaches every
// top-level window.
bool PostMessage(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                 std::intptr_t lParam);

// The same number for the same name in every program.
std::uint32_t RegisterWindowMessage(std::u16string_view name);

}  // namespace platform
