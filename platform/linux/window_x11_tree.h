// The walk over the display's window tree that finds the top-level client windows.
#pragma once

#include <optional>
#include <vector>

#include "platform/linux/window_x11_display.h"

namespace platform::linux_host::x11 {

// With a reparenting window manager a top-level window is a frame, and the client inside it
// is the window that carries WM_STATE. A window without one below it is its own client.
std::vector<Window> Clients(const Display& d, const std::vector<Window>& tops);

// The top-level clients, the bottom of the stack first.
std::vector<Window> TopLevels(const Display& d);

// The child of the root that holds `window`: the frame of a managed client.
std::optional<Window> RootChildOf(const Display& d, Window window);

}  // namespace platform::linux_host::x11
