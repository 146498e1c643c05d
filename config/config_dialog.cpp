#include "config/config_dialog.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "config/dialog_template.h"
#include "config/lists.h"
#include "config/monitoring.h"
#include "config/resources.h"
#include "config/scan.h"
#include "config/sorting.h"
#include "config/store_box.h"
#include "config/texts.h"
#include "platform/registry.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "store/settings.h"

namespace config {

namespace {

using platform::Notification;
using platform::Notify;

constexpr platform::Color kLight = platform::RGB(230, 230, 230);
constexpr platform::Color kDark = platform::RGB(190, 190, 190);

constexpr int kListColumnWidth = 220;

// The controls each tab shows; every other control but the tabs is hidden.
constexpr std::array<int, 8> kSettingsPage = {IDC_PERIOD, IDC_APPLY, IDC_PERIOD_HINT, IDC_START, IDC_STOP,
                                              IDC_SERVICE_GROUP, IDC_SECONDS, IDC_STATE};
constexpr std::array<int, 5> kExceptionsPage = {IDC_ALL_APPS, IDC_EXCEPTIONS, IDC_ADD_EXCEPTION,
                                                IDC_DELETE_EXCEPTION, IDC_REFRESH};
constexpr std::array<int, 5> kProcessesPage = {IDC_REFRESH, IDC_PROCESSES, IDC_ADD_WATCH, IDC_WATCH,
                                               IDC_DELETE_WATCH};
constexpr std::array<int, 12> kMonitoringPage = {IDC_STATE, IDC_MONITOR_TITLE, IDC_FREED_HEADING, IDC_BEFORE_LABEL,
                                                 IDC_AFTER_LABEL, IDC_BEFORE, IDC_BEFORE_UNIT, IDC_AFTER,
                                                 IDC_AFTER_UNIT, IDC_FREED_LABEL, IDC_FREED, IDC_FREED_UNIT};
constexpr std::array<int, 1> kAboutPage = {IDC_ABOUT};
constexpr std::array<std::span<const int>, 5> kPages = {kSettingsPage, kExceptionsPage, kProcessesPage,
                                                        kMonitoringPage, kAboutPage};

bool IsOnPage(int tab, int id) {
    if (tab < 0 || tab >= static_cast<int>(kPages.size())) return false;
    const auto page = kPages[static_cast<std::size_t>(tab)];
    return std::find(page.begin(), page.end(), id) != page.end();
}

std::optional<platform::Icon> Load(const platform::IconResource& resource) { return platform::LoadIcon(resource); }

}  // namespace

ConfigDialog::ConfigDialog()
    : platform::Dialog(ConfigTemplate()),
      applicationIcon(Load(kApplicationIcon)),
      stoppedIcon(Load(kStoppedIcon)),
      runningIcon(Load(kRunningIcon)) {
    platform::RegSetWait(kRegistryWait);
    auto& messages = Messages();
    messages.OnSize([] {});  // the controls keep the template's places whatever the size
    messages.OnNotify(IDC_TABS, Notify::TCN_SELCHANGE, [this](const Notification&) { return SwitchPage(); });
    messages.OnClicked(IDC_APPLY, [this] { Apply(); });
    messages.OnClicked(IDC_START, [this] { Start(); });
    messages.OnClicked(IDC_STOP, [this] { Stop(); });
    messages.OnClicked(IDC_ADD_EXCEPTION, [this] { AddEntry(exceptionsList, Handle()); });
    messages.OnClicked(IDC_DELETE_EXCEPTION, [this] { DeleteEntry(exceptionsList, Handle()); });
    messages.OnClicked(IDC_REFRESH, [this] { Refresh(); });
    messages.OnNotify(IDC_ALL_APPS, Notify::LVN_COLUMNCLICK, [](const Notification&) { return std::intptr_t{0}; });
    messages.OnNotify(IDC_EXCEPTIONS, Notify::LVN_COLUMNCLICK,
                      [this](const Notification& tap) { return SortByColumn(exceptionsView, tap); });
    messages.OnNotify(IDC_PROCESSES, Notify::LVN_COLUMNCLICK,
                      [this](const Notification& tap) { return SortByColumn(processesView, tap); });
    messages.OnClicked(IDC_ADD_WATCH, [this] { AddEntry(watchList, Handle()); });
    messages.OnNotify(IDC_WATCH, Notify::LVN_COLUMNCLICK,
                      [this](const Notification& tap) { return SortByColumn(watchView, tap); });
    messages.OnClicked(IDC_DELETE_WATCH, [this] { DeleteEntry(watchList, Handle()); });
    messages.OnRegistered(tickMessage, [this](std::uintptr_t, std::intptr_t) { return OnTick(); });
    messages.OnCtlColor([this](platform::ControlColors& colors, int id, platform::CtlColor kind,
                               const platform::Brush* byDefault) { return ChooseColors(colors, id, kind, byDefault); });
    messages.OnEraseBackground([this](platform::Canvas& canvas) { return EraseBackground(canvas); });
}

bool ConfigDialog::OnInitDialog() {
    platform::Dialog::OnInitDialog();
    if (applicationIcon) {
        SetIcon(*applicationIcon, true);
        SetIcon(*applicationIcon, false);
    }
    for (int tab = 0; tab < static_cast<int>(std::size(kTabTexts)); ++tab) {
        tabs.InsertItem(tab, kTabTexts[static_cast<std::size_t>(tab)]);
    }
    AddColumnsAndImages();

    ReadStore();
    RefreshProcesses(processesView);
    UpdateData(false);

    darkBrush.emplace(platform::CreateSolidBrush(kDark));
    lightBrush.emplace(platform::CreateSolidBrush(kLight));
    if (const auto thread = platform::CreateThread(RunTicks)) {
        platform::SetThreadPriority(*thread, platform::THREAD_PRIORITY_NORMAL);
    }
    return true;
}

void ConfigDialog::ReadStore() {
    exceptionsRows.known = false;
    watchRows.known = false;
    const store::Number stored = store::ReadNumber(store::kPeriod);
    period = stored.value;
    TellStoreFault(stored.fault);
    if (store::IsUnanswered(stored.fault)) return;
    if (ReadCount(watchList) && ReadCount(exceptionsList) && FillList(exceptionsList)) FillList(watchList);
}

void ConfigDialog::AddColumnsAndImages() {
    allAppsView.InsertColumn(0, kAllAppsColumn, platform::LVCFMT_LEFT, kListColumnWidth);
    exceptionsView.InsertColumn(0, kExceptionsColumn, platform::LVCFMT_LEFT, kListColumnWidth);
    processesView.InsertColumn(0, kProcessesColumn, platform::LVCFMT_LEFT, kListColumnWidth);
    watchView.InsertColumn(0, kWatchColumn, platform::LVCFMT_LEFT, kListColumnWidth);

    itemImages.emplace(32, 32, platform::ILC_MASK, 0, 1);
    if (const auto icon = platform::LoadIcon(kItemIcon)) itemImages->Add(*icon);
    for (platform::ListView* view : {&allAppsView, &exceptionsView, &processesView, &watchView}) {
        view->SetImageList(&*itemImages, platform::LVSIL_NORMAL);
        view->SetImageList(&*itemImages, platform::LVSIL_SMALL);
    }
}

void ConfigDialog::DoDataExchange(platform::DataExchange& exchange) {
    exchange.Control(tabs);
    exchange.Text(IDC_PERIOD, period);
    exchange.MinMaxInt(period, store::kTypedPeriod.least, store::kTypedPeriod.most);
    for (platform::ControlObject* control :
         std::initializer_list<platform::ControlObject*>{
             &periodEdit, &applyButton, &periodHint, &startButton, &stopButton, &serviceGroup, &secondsLabel,
             &allAppsView, &exceptionsView, &addExceptionButton, &deleteExceptionButton, &refreshButton,
             &processesView, &addWatchButton, &watchView, &deleteWatchButton, &stateLabel, &aboutText,
             &monitorTitle, &freedHeading, &beforeLabel, &afterLabel, &beforeFigure}) {
        exchange.Control(*control);
    }
    exchange.Text(IDC_BEFORE, memoryBefore);
    exchange.Control(beforeUnit);
    exchange.Control(afterUnit);
    exchange.Control(afterFigure);
    exchange.Text(IDC_AFTER, memoryAfter);
    exchange.Control(freedLabel);
    exchange.Control(freedFigure);
    exchange.Text(IDC_FREED, memoryFreed);
    exchange.Control(freedUnit);
}

std::intptr_t ConfigDialog::SwitchPage() {
    const int tab = tabs.GetCurSel();
    for (platform::ControlObject* control :
         std::initializer_list<platform::ControlObject*>{
             &periodEdit, &applyButton, &periodHint, &secondsLabel, &allAppsView, &addExceptionButton,
             &deleteExceptionButton, &refreshButton, &processesView, &addWatchButton, &watchView,
             &deleteWatchButton, &exceptionsView, &startButton, &stopButton, &serviceGroup, &stateLabel,
             &aboutText, &monitorTitle, &freedHeading, &beforeLabel, &afterLabel, &beforeFigure, &beforeUnit,
             &afterUnit, &afterFigure, &freedLabel, &freedFigure, &freedUnit}) {
        control->ShowWindow(IsOnPage(tab, control->Id()) ? platform::SW_SHOW : platform::SW_HIDE);
    }
    return 0;
}

const platform::Brush* ConfigDialog::ChooseColors(platform::ControlColors& colors, int id, platform::CtlColor kind,
                                                  const platform::Brush* byDefault) const {
    if (!lightBrush || !darkBrush) return byDefault;
    if (kind == platform::CtlColor::Static) {
        colors.textBackground = kLight;
        return &*lightBrush;
    }
    if (kind == platform::CtlColor::Button) return &*darkBrush;
    if (id == IDC_TABS) {
        colors.backgroundMode = platform::BackgroundMode::Opaque;
        return &*darkBrush;
    }
    return byDefault;
}

bool ConfigDialog::EraseBackground(platform::Canvas& canvas) const {
    const platform::Brush background = platform::CreateSolidBrush(kLight);
    canvas.PatBlt(canvas.GetClipBox(), background);
    const auto& indicator = serviceRunning == 1 ? runningIcon : stoppedIcon;
    if (indicator) canvas.DrawIcon(indicatorRect.left, indicatorRect.top, *indicator);
    return true;
}

void ConfigDialog::Refresh() {
    const platform::WaitCursor wait;
    if (tabs.GetCurSel() != 1) {
        RefreshProcesses(processesView);
        return;
    }
    // The view keeps its rows in name order; the names go in at once when the scan is done.
    std::vector<std::u16string> names;
    Scan(kApplicationsPattern, [&names](std::u16string_view name) { names.emplace_back(name); });
    // On a desktop the user's applications live outside the device.
    for (auto& name : platform::DesktopApplications()) names.push_back(std::move(name));
    allAppsView.InsertItems(names, 0);
}

}  // namespace config
