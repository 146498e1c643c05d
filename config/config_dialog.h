// The configuration program's one dialog: five pages chosen by tabs along its bottom edge.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "config/controls.h"
#include "config/exceptions_page.h"
#include "config/monitoring.h"
#include "config/processes_page.h"
#include "config/settings_page.h"
#include "platform/dialog.h"

namespace config {

// The longest that a user's action waits for a registry that another program holds; then
// the action tells that the registry is busy.
inline constexpr std::chrono::milliseconds kRegistryWait{2000};

// The frame of the pages: the tabs and the page switch, the colours, the background with the
// service indicator, the tick, and the order in which the pages start and exchange.
class ConfigDialog : public platform::Dialog {
public:
    ConfigDialog();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    std::optional<Page> CurrentPage();
    std::intptr_t SwitchPage();
    const platform::Brush* ChooseColors(platform::ControlColors& colors, int id, platform::CtlColor kind,
                                        const platform::Brush* byDefault) const;
    bool EraseBackground(platform::Canvas& canvas) const;
    void AddColumnsAndImages();
    // The start's reads, in order: the period, the watch count, the exceptions count, the
    // exceptions view, the watch view. A busy or denied registry is told once, by the read
    // that met it, and ends the reads; a list not read is read again at its first edit.
    void ReadStore();
    // The button both list pages show: the scan on the Exceptions page, else the processes.
    void Refresh();
    std::intptr_t OnTick();

    std::optional<platform::Icon> applicationIcon;
    std::optional<platform::Brush> lightBrush;
    std::optional<platform::Brush> darkBrush;
    Controls controls;
    std::optional<platform::ImageList> itemImages;
    std::optional<platform::Icon> stoppedIcon;
    std::optional<platform::Icon> runningIcon;
    int serviceRunning = 0;
    platform::Rect indicatorRect{155, 160, 203, 208};

    SettingsPage settings{*this};
    ExceptionsPage exceptions{*this, controls};
    ProcessesPage processes{*this, controls};
    MonitoringPage monitoring{*this};
};

}  // namespace config
