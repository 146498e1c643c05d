#include "service/workers.h"

#include "platform/log.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "service/report.h"
#include "service/store_box.h"
#include "store/processes.h"
#include "store/settings.h"

namespace service {

bool CloseReportWindow() {
    const auto window = platform::FindWindow(kReportTitle);
    if (window) platform::DestroyWindow(*window);
    return window.has_value();
}

void RunCloser() {
    for (;;) {
        if (platform::WaitForWindowTitle(kReportTitle, platform::INFINITE) == platform::TitleWait::Untold) {
            platform::Sleep(kCloserIntervalMs);
        }
        if (CloseReportWindow()) platform::Sleep(kCloserRelookMs);
    }
}

void WatchPass(const std::vector<std::u16string>& watchList) {
    if (watchList.empty()) return;
    store::PassSnapshot pass(watchList);
    for (const auto& name : watchList) {
        const auto found = store::CloseIfBackground(pass, name);
        if (found && found->terminated) platform::LogLine(TerminatedLine(name, found->pid));
    }
}

namespace {

// The watch list, its faults told; false when the registry did not answer.
bool LoadWatchList(std::vector<std::u16string>& watchList) {
    auto read = store::ReadList(store::kWatchKey, store::ListOrder::Descending);
    TellStoreFaults(read.faults);
    watchList = std::move(read.entries);
    return !read.Unanswered();
}

}  // namespace

void RunWatcher() {
    // Loaded once: a change of the list reaches the watcher when the service starts again.
    // A registry that did not answer is asked again at the next pass.
    std::vector<std::u16string> watchList;
    bool loaded = LoadWatchList(watchList);
    for (;;) {
        platform::Sleep(kWatcherIntervalMs);
        if (!loaded) loaded = LoadWatchList(watchList);
        WatchPass(watchList);
    }
}

}  // namespace service
