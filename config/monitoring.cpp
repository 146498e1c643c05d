/*
 * Turns two stored memory figures into the three the page shows, and runs the loop that posts the
 * tick. The loop touches no page data: it only posts a message to the dialog's window, while
 * reading, subtracting and showing belong to Refresh.
 */
#include "config/monitoring.h"

#include <algorithm>
#include <cstdint>

#include "config/controls.h"
#include "config/dialog_template.h"
#include "config/store_box.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "store/settings.h"

namespace config {

namespace {

// The freed memory as a signed 32-bit figure: the true difference, held within that range.
std::int32_t Difference(std::int32_t after, std::int32_t before) {
    // Widening before the subtraction prevents overflow: 2147483647 minus -1 is 2147483648 here,
    // and the clamp then brings it to 2147483647.
    const std::int64_t freed = std::int64_t{after} - before;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(freed, INT32_MIN, INT32_MAX));
}

}  // namespace

const std::uint32_t tickMessage = platform::RegisterWindowMessage(u"RWM_MY_MESSAGE_1");

void RunTicks() {
    for (;;) {
        // The window is looked up anew on each round, so a round that finds no dialog posts
        // nothing and simply waits.
        if (const auto dialog = platform::FindWindow(kDialogCaption)) platform::PostMessage(*dialog, tickMessage, 0, 0);
        platform::Sleep(kTickIntervalMs);
    }
}

void MonitoringPage::Exchange(platform::DataExchange& exchange) {
    exchange.Text(IDC_BEFORE, memoryBefore);
    exchange.Text(IDC_AFTER, memoryAfter);
    exchange.Text(IDC_FREED, memoryFreed);
}

void MonitoringPage::Refresh() {
    if (refreshing) return;
    refreshing = true;
    const store::Number before = store::ReadNumber(store::kMemoryBefore);
    memoryBefore = before.value;
    TellStoreFault(before.fault);
    const store::Number after = store::ReadNumber(store::kMemoryAfter);
    memoryAfter = after.value;
    TellStoreFault(after.fault);
    // A fault is told but does not end the refresh, so the difference is always taken from
    // whatever values the two reads gave.
    memoryFreed = Difference(memoryAfter, memoryBefore);
    dialog_.UpdateData(false);
    refreshing = false;
}

}  // namespace config
