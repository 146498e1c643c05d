// The Monitoring page, and the tick that keeps the dialog current: a thread that posts the
// tick message to the dialog about once a second.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

namespace config {

inline constexpr std::uint32_t kTickIntervalMs = 1050;

// The number of the registered message "RWM_MY_MESSAGE_1", registered when the program starts.
extern const std::uint32_t tickMessage;

// The tick thread: finds the dialog by its caption and posts it the tick, for ever.
void RunTicks();

// The free memory before and after the service's last cleaning, and what it freed.
class MonitoringPage {
public:
    explicit MonitoringPage(platform::Dialog& dialog) : dialog_(dialog) {}

    // The page's part of the exchange: the three figures.
    void Exchange(platform::DataExchange& exchange);

    // Reads both figures and shows them with their difference. A tick while the box of an
    // earlier refresh is open does nothing.
    void Refresh();

private:
    platform::Dialog& dialog_;
    std::int32_t memoryBefore = 0;
    std::int32_t memoryAfter = 0;
    std::int32_t memoryFreed = 0;
    // Set while a refresh runs: its boxes keep ticks arriving, and a tick then must not open
    // a further box over one that is still open.
    bool refreshing = false;
};

}  // namespace config
