// The configuration program's one dialog: five pages chosen by tabs along its bottom edge.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "config/lists.h"
#include "platform/dialog.h"

namespace config {

// The longest that a user's action waits for a registry that another program holds; then
// the action tells that the registry is busy.
inline constexpr std::chrono::milliseconds kRegistryWait{2000};

class ConfigDialog : public platform::Dialog {
public:
    ConfigDialog();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    // The page switch, the colours and the background with the service indicator.
    std::intptr_t SwitchPage();
    const platform::Brush* ChooseColors(platform::ControlColors& colors, int id, platform::CtlColor kind,
                                        const platform::Brush* byDefault) const;
    bool EraseBackground(platform::Canvas& canvas) const;
    void AddColumnsAndImages();
    // The start's reads, in order: the period, the watch count, the exceptions count, the
    // exceptions view, the watch view. A busy or denied registry is told once, by the read
    // that met it, and ends the reads; a list not read is read again at its first edit.
    void ReadStore();

    // The Settings page.
    void Apply();
    void Start();
    void Stop();

    // The tick and the Monitoring page.
    std::intptr_t OnTick();
    void RefreshMonitoring();

    // The list pages.
    void Refresh();

    std::optional<platform::Icon> applicationIcon;
    std::optional<platform::Brush> lightBrush;
    std::optional<platform::Brush> darkBrush;
    std::int32_t period = 0;
    platform::TabControl tabs{1000};
    platform::Edit periodEdit{1001};
    platform::Button addExceptionButton{1010};
    platform::Button addWatchButton{1014};
    platform::Button applyButton{1002};
    platform::Button startButton{1004};
    platform::Button stopButton{1005};
    platform::Button refreshButton{1012};
    platform::Button deleteExceptionButton{1011};
    platform::Button deleteWatchButton{1016};
    platform::Static periodHint{1003};
    platform::Static serviceGroup{1006};
    platform::Static secondsLabel{1007};
    platform::ListView allAppsView{1008};
    platform::ListView exceptionsView{1009};
    platform::ListView processesView{1013};
    platform::ListView watchView{1015};
    std::optional<platform::ImageList> itemImages;
    std::optional<platform::Icon> stoppedIcon;
    std::optional<platform::Icon> runningIcon;
    int serviceRunning = 0;
    platform::Rect indicatorRect{155, 160, 203, 208};
    platform::Static stateLabel{1019};
    platform::Static aboutText{1020};
    platform::Static monitorTitle{1021};
    platform::Static freedHeading{1022};
    platform::Static beforeLabel{1023};
    platform::Static afterLabel{1024};
    platform::Static beforeFigure{1025};
    std::int32_t memoryBefore = 0;
    platform::Static beforeUnit{1026};
    platform::Static afterUnit{1028};
    platform::Static afterFigure{1027};
    std::int32_t memoryAfter = 0;
    platform::Static freedLabel{1029};
    platform::Static freedFigure{1030};
    std::int32_t memoryFreed = 0;
    platform::Static freedUnit{1031};

    // Set while a monitoring refresh runs: its boxes keep ticks arriving, and a tick then
    // must not open a further box over one that is still open.
    bool refreshing = false;

    // The list editor's views, subkeys and counts on the two list pages.
    ListPage exceptionsList = ExceptionsPage(allAppsView, exceptionsView);
    ListPage watchList = ProcessesPage(processesView, watchView);
};

}  // namespace config
