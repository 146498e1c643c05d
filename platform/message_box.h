// Modal message boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/window.h"

namespace platform {

inline constexpr std::uint32_t MB_OK = 0x00;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;

// Blocks the calling thread until the box is dismissed or its window is destroyed.
int MessageBox(std::optional<WindowId> owner, std::u16string_view text,
               std::u16string_view caption, std::uint32_t type);

}  // namespace platform
