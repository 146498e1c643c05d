#include "service/workers.h"

#include "platform/thread.h"
#include "platform/window.h"
#include "store/processes.h"
#include "store/settings.h"

namespace service {

void CloseReportWindow() {
    if (const auto window = platform::FindWindow(kReportTitle)) platform::DestroyWindow(*window);
}

void RunCloser() {
    for (;;) {
        platform::Sleep(kCloserIntervalMs);
        CloseReportWindow();
    }
}

void WatchPass(const std::vector<std::u16string>& watchList) {
    if (watchList.empty()) return;
    store::PassSnapshot pass(watchList);
    for (const auto& name : watchList) store::CloseIfBackground(pass, name);
}

void RunWatcher() {
    // Loaded once: a change of the list reaches the watcher when the service starts again.
    const auto watchList = store::ReadListDescending(store::kWatchKey);
    for (;;) {
        platform::Sleep(kWatcherIntervalMs);
        WatchPass(watchList);
    }
}

}  // namespace service
