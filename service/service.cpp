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
    const auto exceptions = store::ReadListDescending(store::kExceptionsKey);
    StartWorker(RunCloser);
    StartWorker(RunWatcher);
    const std::int32_t seconds = platform::Wtol(store::ReadSetting(store::kSettingsKey, store::kTimeValue));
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
