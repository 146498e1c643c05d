// Dialog template 102: the main dialog's controls, their places and their first visibility.
#pragma once

#include "platform/dialog.h"

namespace config {

inline constexpr int IDD_CONFIG = 102;

// Control ids; 1017 and 1018 are not used.
inline constexpr int IDC_TABS = 1000;
inline constexpr int IDC_PERIOD = 1001;
inline constexpr int IDC_APPLY = 1002;
inline constexpr int IDC_PERIOD_HINT = 1003;
inline constexpr int IDC_START = 1004;
inline constexpr int IDC_STOP = 1005;
inline constexpr int IDC_SERVICE_GROUP = 1006;
inline constexpr int IDC_SECONDS = 1007;
inline constexpr int IDC_ALL_APPS = 1008;
inline constexpr int IDC_EXCEPTIONS = 1009;
inline constexpr int IDC_ADD_EXCEPTION = 1010;
inline constexpr int IDC_DELETE_EXCEPTION = 1011;
inline constexpr int IDC_REFRESH = 1012;
inline constexpr int IDC_PROCESSES = 1013;
inline constexpr int IDC_ADD_WATCH = 1014;
inline constexpr int IDC_WATCH = 1015;
inline constexpr int IDC_DELETE_WATCH = 1016;
inline constexpr int IDC_STATE = 1019;
inline constexpr int IDC_ABOUT = 1020;
inline constexpr int IDC_MONITOR_TITLE = 1021;
inline constexpr int IDC_FREED_HEADING = 1022;
inline constexpr int IDC_BEFORE_LABEL = 1023;
inline constexpr int IDC_AFTER_LABEL = 1024;
inline constexpr int IDC_BEFORE = 1025;
inline constexpr int IDC_BEFORE_UNIT = 1026;
inline constexpr int IDC_AFTER = 1027;
inline constexpr int IDC_AFTER_UNIT = 1028;
inline constexpr int IDC_FREED_LABEL = 1029;
inline constexpr int IDC_FREED = 1030;
inline constexpr int IDC_FREED_UNIT = 1031;

inline constexpr std::u16string_view kDialogCaption = u"Vorlane Config";

const platform::DialogTemplate& ConfigTemplate();

}  // namespace config
