#include "store/processes.h"

#include <optional>

#include "platform/process.h"
#include "platform/window.h"

namespace store {

namespace {

// The common walk: calls `visit` for every entry until it returns false.
template <typename Visit>
void Walk(platform::Snapshot& snapshot, Visit visit) {
    platform::ProcessEntry entry;
    for (bool more = platform::Process32First(snapshot, entry); more;
         more = platform::Process32Next(snapshot, entry)) {
        if (!visit(entry)) return;
    }
}

std::optional<std::uint32_t> ForegroundOwner() {
    const auto window = platform::GetForegroundWindow();
    return window ? platform::GetWindowThreadProcessId(*window) : std::nullopt;
}

}  // namespace

bool IsServiceRunning() {
    auto snapshot = platform::CreateToolhelp32Snapshot();
    if (!snapshot) return false;
    bool found = false;
    Walk(*snapshot, [&](const platform::ProcessEntry& entry) {
        found = found || entry.szExeFile == kServiceName;
        return true;
    });
    return found;
}

bool StopService() {
    auto snapshot = platform::CreateToolhelp32Snapshot();
    if (!snapshot) return false;
    bool stopped = false;
    Walk(*snapshot, [&](const platform::ProcessEntry& entry) {
        if (entry.szExeFile != kServiceName) return true;
        auto process = platform::OpenProcess(entry);
        if (!process) return true;
        platform::TerminateProcess(*process, 0);
        stopped = true;
        return false;
    });
    return stopped;
}

bool LaunchService() {
    // The handles close at once: nothing waits for the service or watches it through them.
    return platform::CreateProcess(kServicePath).has_value();
}

bool AnyListedRunning(const std::vector<std::u16string>& list) {
    auto snapshot = platform::CreateToolhelp32Snapshot();
    if (!snapshot || list.empty()) return false;
    bool any = false;
    for (const auto& name : list) {
        Walk(*snapshot, [&](const platform::ProcessEntry& entry) {
            any = any || entry.szExeFile == name;
            return true;
        });
    }
    return any;
}

bool CloseIfBackground(std::u16string name) {
    auto snapshot = platform::CreateToolhelp32Snapshot();
    if (!snapshot) return false;
    std::optional<platform::ProcessEntry> match;
    Walk(*snapshot, [&](const platform::ProcessEntry& entry) {
        if (entry.szExeFile == name) match = entry;
        return !match;
    });
    if (!match) return false;
    const auto owner = ForegroundOwner();
    snapshot.reset();
    if (owner == match->th32ProcessID) return false;
    if (auto process = platform::OpenProcess(*match)) platform::TerminateProcess(*process, 0);
    return true;
}

}  // namespace store
