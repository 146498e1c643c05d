#include "service/service.h"

#include <optional>

#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "service/cycle.h"
#include "service/report.h"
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

// The end of a start-up read that the registry did not answer; its box has told why.
std::optional<int> UnansweredStatus() {
    switch (store::LastFault()) {
        case store::StoreFault::Busy: return kRegistryBusyStatus;
        case store::StoreFault::Denied: return kRegistryDeniedStatus;
        default: return std::nullopt;
    }
}

// The watch list's length for the start line. The list is the watcher's, which shows the box
// of a missing subkey itself: here a missing one counts no entries.
std::uint32_t WatchedCount() {
    if (!platform::RegOpenKey(store::kWatchKey)) return 0;
    return store::ReadListCount(store::kWatchKey);
}

}  // namespace

bool IsValidPeriod(std::int32_t seconds) {
    // Checked on the seconds themselves, so that no huge value wraps into a short period.
    return seconds >= kMinPeriodSeconds && seconds <= kMaxPeriodSeconds;
}

int ServiceMain() {
    platform::RegSetWait(kRegistryWait);
    const auto exceptions = store::ReadListDescending(store::kExceptionsKey);
    if (const auto status = UnansweredStatus()) return *status;
    StartWorker(RunCloser);
    StartWorker(RunWatcher);
    const std::int32_t seconds = platform::Wtol(store::ReadSetting(store::kSettingsKey, store::kTimeValue));
    if (const auto status = UnansweredStatus()) return *status;
    if (!IsValidPeriod(seconds)) {
        platform::LogLine(RejectedPeriodLine(seconds));
        return kRejectedPeriodStatus;
    }
    platform::LogLine(StartLine(platform::DeviceLocation(), seconds, exceptions.size(), WatchedCount()));
    const auto period = static_cast<std::uint32_t>(seconds) * 1000;
    for (;;) {
        const Cleaning cleaning = CleanOnce(exceptions);
        platform::LogLine(CycleLine(cleaning));
        if (!cleaning.after) {
            platform::MessageBox(std::nullopt, kToolMissingText, kToolMissingCaption, platform::MB_OK);
            return kToolNotStartedStatus;
        }
        platform::Sleep(period);
    }
}

}  // namespace service
