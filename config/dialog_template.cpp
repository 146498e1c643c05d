#include "config/dialog_template.h"

#include <array>

#include "config/texts.h"

namespace config {

namespace {

using platform::ControlKind;
using platform::ControlTemplate;

constexpr std::uint32_t kTabStop = platform::WS_TABSTOP;
constexpr std::uint32_t kStatic = platform::WS_GROUP;
constexpr std::uint32_t kCentred = platform::WS_GROUP | platform::SS_CENTER;
// A figure ends where its unit begins and reaches left as far as its row is free, so that
// "%d" of any 32-bit figure, eleven characters, stands whole beside its "Кб".
constexpr std::uint32_t kFigure = platform::WS_GROUP | platform::SS_RIGHT;
constexpr std::uint32_t kListView = platform::WS_BORDER | platform::WS_TABSTOP | platform::LVS_SHAREIMAGELISTS;
constexpr std::uint32_t kReportView = kListView | platform::LVS_REPORT | platform::LVS_ALIGNLEFT;

// In template order: id, kind, text, x, y, width, height (dialog units), styles, shown.
constexpr std::array<ControlTemplate, 30> kControls = {{
    {IDC_TABS, ControlKind::TabControl, u"", {0, 152, 161, 13}, platform::TCS_BOTTOM | kTabStop, true},
    {IDC_PERIOD, ControlKind::Edit, u"", {9, 47, 36, 15},
     platform::WS_BORDER | platform::ES_NUMBER | platform::ES_AUTOHSCROLL | kTabStop, true},
    {IDC_APPLY, ControlKind::Button, kApplyText, {95, 46, 55, 16}, kTabStop, true},
    {IDC_PERIOD_HINT, ControlKind::Static, kPeriodHintText, {16, 10, 128, 23}, kCentred, true},
    {IDC_SECONDS, ControlKind::Static, kSecondsText, {50, 49, 29, 12}, kStatic, true},
    {IDC_ALL_APPS, ControlKind::ListView, u"", {0, 2, 161, 70},
     kListView | platform::LVS_SMALLICON | platform::LVS_SINGLESEL | platform::LVS_SORTASCENDING, false},
    {IDC_ADD_EXCEPTION, ControlKind::Button, kAddText, {0, 72, 41, 16}, kTabStop, false},
    {IDC_DELETE_EXCEPTION, ControlKind::Button, kDeleteText, {41, 72, 44, 16}, kTabStop, false},
    {IDC_REFRESH, ControlKind::Button, kRefreshText, {85, 72, 74, 16}, kTabStop, false},
    {IDC_PROCESSES, ControlKind::ListView, u"", {1, 2, 160, 70}, kReportView | platform::LVS_SINGLESEL, false},
    {IDC_ADD_WATCH, ControlKind::Button, kAddText, {0, 72, 41, 16}, kTabStop, false},
    {IDC_WATCH, ControlKind::ListView, u"", {0, 88, 161, 65}, kReportView, false},
    {IDC_DELETE_WATCH, ControlKind::Button, kDeleteText, {41, 72, 45, 16}, kTabStop, false},
    {IDC_EXCEPTIONS, ControlKind::ListView, u"", {0, 88, 160, 64}, kReportView | platform::LVS_SINGLESEL, false},
    {IDC_START, ControlKind::Button, kStartText, {5, 98, 71, 19}, kTabStop, true},
    {IDC_STOP, ControlKind::Button, kStopText, {5, 121, 71, 18}, kTabStop, true},
    {IDC_SERVICE_GROUP, ControlKind::Static, kServiceGroupText, {1, 80, 79, 11}, kCentred, true},
    {IDC_STATE, ControlKind::Static, kStateText, {99, 80, 51, 8}, kStatic, true},
    {IDC_ABOUT, ControlKind::Static, kAboutText, {6, 2, 146, 156}, kCentred, false},
    {IDC_MONITOR_TITLE, ControlKind::Static, kMonitorTitleText, {0, 2, 160, 15}, kCentred, false},
    {IDC_FREED_HEADING, ControlKind::Static, kFreedHeadingText, {9, 24, 141, 15}, kCentred, false},
    {IDC_BEFORE_LABEL, ControlKind::Static, kBeforeText, {21, 46, 46, 14}, kStatic, false},
    {IDC_AFTER_LABEL, ControlKind::Static, kAfterText, {85, 46, 72, 14}, kStatic, false},
    {IDC_BEFORE, ControlKind::Static, u"XXX", {3, 60, 44, 10}, kFigure, false},
    {IDC_BEFORE_UNIT, ControlKind::Static, kKilobytesText, {47, 60, 24, 12}, kStatic, false},
    {IDC_AFTER_UNIT, ControlKind::Static, kKilobytesText, {120, 60, 24, 12}, kStatic, false},
    {IDC_AFTER, ControlKind::Static, u"XXX", {76, 60, 44, 12}, kFigure, false},
    {IDC_FREED_LABEL, ControlKind::Static, kFreedText, {15, 81, 49, 18}, kCentred, false},
    {IDC_FREED, ControlKind::Static, u"XXXX", {3, 105, 44, 12}, kFigure, false},
    {IDC_FREED_UNIT, ControlKind::Static, kKilobytesText, {47, 105, 19, 12}, kStatic, false},
}};

constexpr platform::DialogTemplate kTemplate{IDD_CONFIG, 161, 167, kDialogCaption, kControls};

}  // namespace

const platform::DialogTemplate& ConfigTemplate() { return kTemplate; }

}  // namespace config
