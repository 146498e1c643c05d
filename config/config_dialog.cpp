#include "config/config_dialog.h"

#include "config/dialog_template.h"
#include "config/lists.h"
#include "config/resources.h"
#include "config/texts.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "store/processes.h"
#include "store/settings.h"

namespace config {

namespace {

using platform::Notification;
using platform::Notify;

constexpr platform::Color kLight = platform::RGB(230, 230, 230);
constexpr platform::Color kDark = platform::RGB(190, 190, 190);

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
    settings.Connect(messages);
    exceptions.Connect(messages);
    messages.OnClicked(IDC_REFRESH, [this] { Refresh(); });
    processes.Connect(messages);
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
    for (std::size_t tab = 0; tab < kPageCount; ++tab) {
        controls.Get<IDC_TABS>().InsertItem(static_cast<int>(tab), kTabTexts[tab]);
    }
    AddColumnsAndImages();

    ReadStore();
    processes.Refresh();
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
    if (store::IsUnanswered(settings.ReadPeriod())) return;
    if (processes.ReadCount() && exceptions.ReadCount() && exceptions.Fill()) processes.Fill();
}

void ConfigDialog::AddColumnsAndImages() {
    exceptions.AddColumns();
    processes.AddColumns();
    itemImages.emplace(32, 32, platform::ILC_MASK, 0, 1);
    if (const auto icon = platform::LoadIcon(kItemIcon)) itemImages->Add(*icon);
    exceptions.SetImages(*itemImages);
    processes.SetImages(*itemImages);
}

// Every control is bound, in the table's order; then each page exchanges its fields.
void ConfigDialog::DoDataExchange(platform::DataExchange& exchange) {
    for (platform::ControlObject* control : controls.All()) exchange.Control(*control);
    settings.Exchange(exchange);
    monitoring.Exchange(exchange);
}

std::optional<Page> ConfigDialog::CurrentPage() {
    const int tab = controls.Get<IDC_TABS>().GetCurSel();
    if (tab < 0 || tab >= static_cast<int>(kPageCount)) return std::nullopt;
    return static_cast<Page>(tab);
}

// Shows the controls of the current page and hides every other; a control of every page
// stays as it is.
std::intptr_t ConfigDialog::SwitchPage() {
    const std::optional<Page> page = CurrentPage();
    for (std::size_t row = 0; row < kControls.size(); ++row) {
        if (kControls[row].pages == kEveryPage) continue;
        const bool shown = page && IsOn(kControls[row], *page);
        controls.All()[row]->ShowWindow(shown ? platform::SW_SHOW : platform::SW_HIDE);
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
    if (CurrentPage() == Page::Exceptions) {
        exceptions.Scan();
    } else {
        processes.Refresh();
    }
}

std::intptr_t ConfigDialog::OnTick() {
    if (CurrentPage() == Page::Monitoring) monitoring.Refresh();
    serviceRunning = store::IsServiceRunning() ? 1 : 0;
    InvalidateRect(indicatorRect, true);
    return 0;
}

}  // namespace config
