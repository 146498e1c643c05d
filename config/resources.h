// The program's icons, built into it from icons/*.png.
#pragma once

#include "platform/dialog.h"

namespace config {

extern const platform::IconResource kApplicationIcon;  // 128: the caption's icon
extern const platform::IconResource kStoppedIcon;      // 156: the service does not run
extern const platform::IconResource kItemIcon;         // 157: the list items' image
extern const platform::IconResource kRunningIcon;      // 158: the service runs

}  // namespace config
