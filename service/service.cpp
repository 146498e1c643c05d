#include "service/service.h"

#include <optional>
#include <vector>

#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "service/cycle.h"
#include "service/report.h"
#include "service/store_box.h"
#include "service/workers.h"
#include "store/settings.h"

namespace service {

namespace {

// A thread that cannot be created is simply absent.
void StartWorker(void (*procedure)()) {
    if (const auto thread = platform::CreateThread(procedure)) {
        platform::SetThreadPriority(*thread, platform::THREAD_PRIORITY_BELOW_NORMAL);
    }
}

// The end of a start-up read that the registry did not answer, after its box has told why.
std::optional<int> UnansweredStatus(store::StoreFault fault) {
    switch (fault) {
        case store::StoreFault::Busy: return kRegistryBusyStatus;
        case store::StoreFault::Denied: return kRegistryDeniedStatus;
        default: return std::nullopt;
    }
}

// The watch list's length for the start line. The list is the watcher's, which tells the
// faults of its reads itself: here a list not read counts no entries.
std::uint32_t WatchedCount() {
    store::NumberedList watched(store::kWatchKey);
    watched.ReadCount();
    return watched.Count();
}

}  // namespace

int ServiceMain() {
    platform::RegSetWait(kRegistryWait);
    const auto exceptions = store::ReadList(store::kExceptionsKey, store::ListOrder::Descending);
    TellStoreFaults(exceptions.faults);
    if (exceptions.Unanswered()) return *UnansweredStatus(exceptions.faults.back());
    StartWorker(RunCloser);
    StartWorker(RunWatcher);
    const store::Number time = store::ReadNumber(store::kPeriod);
    TellStoreFaults({time.fault});
    if (const auto status = UnansweredStatus(time.fault)) return *status;
    const std::int32_t seconds = time.value;
    // Checked on the seconds themselves, so that no huge value wraps into a short period.
    if (!store::kServicePeriod.Holds(seconds)) {
        platform::LogLine(RejectedPeriodLine(seconds));
        return kRejectedPeriodStatus;
    }
    platform::LogLine(StartLine(platform::DeviceLocation(), seconds, exceptions.entries.size(), WatchedCount()));
    const auto period = static_cast<std::uint32_t>(seconds) * 1000;
    for (;;) {
        const Cleaning cleaning = CleanOnce(exceptions.entries);
        platform::LogLine(CycleLine(cleaning));
        if (!cleaning.after) {
            platform::MessageBox(std::nullopt, kToolMissingText, kToolMissingCaption, platform::MB_OK);
            return kToolNotStartedStatus;
        }
        platform::Sleep(period);
    }
}

}  // namespace service
