// The main dialog's controls, each written once: its id, kind, text, place, styles and the
// pages that show it. The template, the page switch and the control objects all come from
// this table, and the compiler checks it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>

#include "config/texts.h"
#include "platform/dialog.h"

namespace config {

// The pages, in the order of their tabs: a page's tab index is its number.
enum class Page : int { Settings, Exceptions, Processes, Monitoring, About };
inline constexpr std::size_t kPageCount = 5;
static_assert(std::size(kTabTexts) == kPageCount, "one tab text for each page");

// A set of pages.
using Pages = std::uint8_t;
constexpr Pages On(Page page) { return static_cast<Pages>(1U << static_cast<int>(page)); }
constexpr Pages On(Page first, Page second) { return static_cast<Pages>(On(first) | On(second)); }
inline constexpr Pages kEveryPage = (1U << kPageCount) - 1;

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

struct ControlRow {
    int id;
    platform::ControlKind kind;
    std::u16string_view text;
    platform::UnitRect units;  // x, y, width, height in dialog units
    std::uint32_t style;
    Pages pages;  // the tabs show on every page
};

namespace styles {

inline constexpr std::uint32_t kTabStop = platform::WS_TABSTOP;
inline constexpr std::uint32_t kStatic = platform::WS_GROUP;
inline constexpr std::uint32_t kCentred = platform::WS_GROUP | platform::SS_CENTER;
// A figure ends where its unit begins and reaches left as far as its row is free, so that
// "%d" of any 32-bit figure, eleven characters, stands whole beside its "Кб".
inline constexpr std::uint32_t kFigure = platform::WS_GROUP | platform::SS_RIGHT;
inline constexpr std::uint32_t kListView = platform::WS_BORDER | platform::WS_TABSTOP | platform::LVS_SHAREIMAGELISTS;
inline constexpr std::uint32_t kReportView = kListView | platform::LVS_REPORT | platform::LVS_ALIGNLEFT;

}  // namespace styles

// In template order, which is also the order in which the page switch shows and hides them.
inline constexpr auto kControls = [] {
    using platform::ControlKind;
    using namespace styles;
    constexpr Pages kSettings = On(Page::Settings);
    constexpr Pages kExceptions = On(Page::Exceptions);
    constexpr Pages kProcesses = On(Page::Processes);
    constexpr Pages kMonitoring = On(Page::Monitoring);
    return std::array<ControlRow, 30>{{
        {IDC_TABS, ControlKind::TabControl, u"", {0, 152, 161, 13}, platform::TCS_BOTTOM | kTabStop, kEveryPage},
        {IDC_PERIOD, ControlKind::Edit, u"", {9, 47, 36, 15},
         platform::WS_BORDER | platform::ES_NUMBER | platform::ES_AUTOHSCROLL | kTabStop, kSettings},
        {IDC_APPLY, ControlKind::Button, kApplyText, {95, 46, 55, 16}, kTabStop, kSettings},
        {IDC_PERIOD_HINT, ControlKind::Static, kPeriodHintText, {16, 10, 128, 23}, kCentred, kSettings},
        {IDC_SECONDS, ControlKind::Static, kSecondsText, {50, 49, 29, 12}, kStatic, kSettings},
        {IDC_ALL_APPS, ControlKind::ListView, u"", {0, 2, 161, 70},
         kListView | platform::LVS_SMALLICON | platform::LVS_SINGLESEL | platform::LVS_SORTASCENDING, kExceptions},
        {IDC_ADD_EXCEPTION, ControlKind::Button, kAddText, {0, 72, 41, 16}, kTabStop, kExceptions},
        {IDC_DELETE_EXCEPTION, ControlKind::Button, kDeleteText, {41, 72, 44, 16}, kTabStop, kExceptions},
        // The one control of two pages: it scans on the one, refreshes the processes on the other.
        {IDC_REFRESH, ControlKind::Button, kRefreshText, {85, 72, 74, 16}, kTabStop,
         On(Page::Exceptions, Page::Processes)},
        {IDC_PROCESSES, ControlKind::ListView, u"", {1, 2, 160, 70}, kReportView | platform::LVS_SINGLESEL,
         kProcesses},
        {IDC_ADD_WATCH, ControlKind::Button, kAddText, {0, 72, 41, 16}, kTabStop, kProcesses},
        {IDC_WATCH, ControlKind::ListView, u"", {0, 88, 161, 65}, kReportView, kProcesses},
        {IDC_DELETE_WATCH, ControlKind::Button, kDeleteText, {41, 72, 45, 16}, kTabStop, kProcesses},
        {IDC_EXCEPTIONS, ControlKind::ListView, u"", {0, 88, 160, 64}, kReportView | platform::LVS_SINGLESEL,
         kExceptions},
        {IDC_START, ControlKind::Button, kStartText, {5, 98, 71, 19}, kTabStop, kSettings},
        {IDC_STOP, ControlKind::Button, kStopText, {5, 121, 71, 18}, kTabStop, kSettings},
        {IDC_SERVICE_GROUP, ControlKind::Static, kServiceGroupText, {1, 80, 79, 11}, kCentred, kSettings},
        {IDC_STATE, ControlKind::Static, kStateText, {99, 80, 51, 8}, kStatic, On(Page::Settings, Page::Monitoring)},
        {IDC_ABOUT, ControlKind::Static, kAboutText, {6, 2, 146, 156}, kCentred, On(Page::About)},
        {IDC_MONITOR_TITLE, ControlKind::Static, kMonitorTitleText, {0, 2, 160, 15}, kCentred, kMonitoring},
        {IDC_FREED_HEADING, ControlKind::Static, kFreedHeadingText, {9, 24, 141, 15}, kCentred, kMonitoring},
        {IDC_BEFORE_LABEL, ControlKind::Static, kBeforeText, {21, 46, 46, 14}, kStatic, kMonitoring},
        {IDC_AFTER_LABEL, ControlKind::Static, kAfterText, {85, 46, 72, 14}, kStatic, kMonitoring},
        {IDC_BEFORE, ControlKind::Static, u"XXX", {3, 60, 44, 10}, kFigure, kMonitoring},
        {IDC_BEFORE_UNIT, ControlKind::Static, kKilobytesText, {47, 60, 24, 12}, kStatic, kMonitoring},
        {IDC_AFTER_UNIT, ControlKind::Static, kKilobytesText, {120, 60, 24, 12}, kStatic, kMonitoring},
        {IDC_AFTER, ControlKind::Static, u"XXX", {76, 60, 44, 12}, kFigure, kMonitoring},
        {IDC_FREED_LABEL, ControlKind::Static, kFreedText, {15, 81, 49, 18}, kCentred, kMonitoring},
        {IDC_FREED, ControlKind::Static, u"XXXX", {3, 105, 44, 12}, kFigure, kMonitoring},
        {IDC_FREED_UNIT, ControlKind::Static, kKilobytesText, {47, 105, 19, 12}, kStatic, kMonitoring},
    }};
}();

constexpr bool IsOn(const ControlRow& row, Page page) { return (row.pages & On(page)) != 0; }

// The dialog opens on the Settings page: what it shows is shown from the start.
constexpr bool InitiallyShown(const ControlRow& row) { return IsOn(row, Page::Settings); }

namespace checks {

constexpr bool IdsAreUnique() {
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        for (std::size_t j = i + 1; j < kControls.size(); ++j) {
            if (kControls[i].id == kControls[j].id) return false;
        }
    }
    return true;
}

constexpr bool EveryControlIsOnAPage() {
    for (const ControlRow& row : kControls) {
        if ((row.pages & kEveryPage) == 0 || (row.pages & ~kEveryPage) != 0) return false;
    }
    return true;
}

constexpr bool OnlyTheTabsAreOnEveryPage() {
    for (const ControlRow& row : kControls) {
        if ((row.pages == kEveryPage) != (row.id == IDC_TABS)) return false;
    }
    return true;
}

}  // namespace checks

static_assert(checks::IdsAreUnique(), "two controls of one id");
static_assert(checks::EveryControlIsOnAPage(), "a control that no page shows");
static_assert(checks::OnlyTheTabsAreOnEveryPage(), "the tabs, and only they, stand on every page");

// The row of a control id; a name that no row has does not compile.
consteval std::size_t RowOf(int id) {
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        if (kControls[i].id == id) return i;
    }
    throw "no control of this id in kControls";
}

// The control object of a kind.
template <platform::ControlKind kind>
struct ObjectOf;
template <>
struct ObjectOf<platform::ControlKind::TabControl> {
    using type = platform::TabControl;
};
template <>
struct ObjectOf<platform::ControlKind::Edit> {
    using type = platform::Edit;
};
template <>
struct ObjectOf<platform::ControlKind::Button> {
    using type = platform::Button;
};
template <>
struct ObjectOf<platform::ControlKind::Static> {
    using type = platform::Static;
};
template <>
struct ObjectOf<platform::ControlKind::ListView> {
    using type = platform::ListView;
};

template <std::size_t row>
using ObjectOfRow = typename ObjectOf<kControls[row].kind>::type;

// One control object for each row, of the row's kind and bound to the row's id.
class Controls {
public:
    Controls() : Controls(std::make_index_sequence<kControls.size()>{}) {}

    // The object of a control, of the type its kind has.
    template <int id>
    auto& Get() {
        return std::get<RowOf(id)>(objects_);
    }

    // Every object, in the table's order.
    std::span<platform::ControlObject* const> All() const { return all_; }

private:
    template <std::size_t... rows>
    explicit Controls(std::index_sequence<rows...>)
        : objects_(kControls[rows].id...), all_{&std::get<rows>(objects_)...} {}

    template <std::size_t... rows>
    static auto ObjectsOf(std::index_sequence<rows...>) -> std::tuple<ObjectOfRow<rows>...>;

    decltype(ObjectsOf(std::make_index_sequence<kControls.size()>{})) objects_;
    std::array<platform::ControlObject*, kControls.size()> all_;
};

}  // namespace config
