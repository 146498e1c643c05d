// Whether this process has a display to show windows on.
#pragma once

#include <cstdlib>

namespace platform::linux_host {

// A display named by DISPLAY or WAYLAND_DISPLAY, or a Qt platform named by QT_QPA_PLATFORM
// (Qt aborts when it cannot open its platform, so nothing less will do).
inline bool DisplayNamed() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace platform::linux_host
