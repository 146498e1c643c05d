// Dialog template 102, made from the table of the main dialog's controls.
#pragma once

#include "config/controls.h"
#include "platform/dialog.h"

namespace config {

inline constexpr int IDD_CONFIG = 102;

inline constexpr std::u16string_view kDialogCaption = u"Vorlane Config";

const platform::DialogTemplate& ConfigTemplate();

}  // namespace config
