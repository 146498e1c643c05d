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

// No time limit for a wait.
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;

// How a wait for a window title ended.
enum class TitleWait {
    MayExist,  // a window of the title exists, or may have come: look for it
    TimedOut,
    // The platform cannot hear of new windows now (its display went away, or cannot be
    // watched): it returns at once, and the caller must look for itself until it can again.
    Untold,
};

// Blocks, taking no time on a processor, until a top-level window whose title is exactly
// `title` may exist, or for at most `milliseconds` (INFINITE: no limit). Returns at once
// while such a window exists. A window made with the title, or renamed to it, by any
// program ends the wait.
TitleWait WaitForWindowTitle(std::u16string_view title, std::uint32_t milliseconds);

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
