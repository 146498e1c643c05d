#include "store/processes.h"

#include <algorithm>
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

// The one rule for finding the first process of a name: a process this user may not signal
// is passed over, so that another user's process of the name shields nothing.
bool IsReachable(const platform::ProcessEntry& entry, std::u16string_view name) {
    return entry.szExeFile == name && platform::MaySignal(entry);
}

// This device's service: several devices may share the process table, and only the
// process started from this device's own service program counts.
bool IsOwnService(const platform::ProcessEntry& entry) {
    return entry.szExeFile == kServiceName && platform::RunsDeviceProgram(entry, kServicePath);
}

std::optional<std::uint32_t> ForegroundOwner() {
    const auto window = platform::GetForegroundWindow();
    return window ? platform::GetWindowThreadProcessId(*window) : std::nullopt;
}

// The processes that may be the service: those of its name.
std::optional<platform::Snapshot> ServiceSnapshot() {
    const std::u16string names[] = {std::u16string(kServiceName)};
    return platform::CreateToolhelp32Snapshot(names);
}

}  // namespace

bool IsServiceRunning() { return platform::FindDeviceProgram(kServiceName, kServicePath).has_value(); }

bool StopService() {
    auto snapshot = ServiceSnapshot();
    if (!snapshot) return false;
    bool stopped = false;
    Walk(*snapshot, [&](const platform::ProcessEntry& entry) {
        if (!IsOwnService(entry)) return true;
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
    if (list.empty()) return false;
    auto snapshot = platform::CreateToolhelp32Snapshot(list);
    if (!snapshot) return false;
    bool any = false;
    for (const auto& name : list) {
        Walk(*snapshot, [&](const platform::ProcessEntry& entry) {
            any = any || entry.szExeFile == name;
            return true;
        });
    }
    return any;
}

PassSnapshot::PassSnapshot(std::span<const std::u16string> names)
    : snapshot_(platform::CreateToolhelp32Snapshot(names)) {}

std::optional<BackgroundProcess> CloseIfBackground(PassSnapshot& pass, std::u16string_view name) {
    if (!pass.snapshot_) return std::nullopt;
    std::optional<platform::ProcessEntry> match;
    Walk(*pass.snapshot_, [&](const platform::ProcessEntry& entry) {
        if (IsReachable(entry, name) && std::ranges::find(pass.ended_, entry.th32ProcessID) == pass.ended_.end()) {
            match = entry;
        }
        return !match;
    });
    if (!match) return std::nullopt;
    if (ForegroundOwner() == match->th32ProcessID) return std::nullopt;
    // Ended or no longer the process the snapshot saw once this is tried: a fresh snapshot
    // would not show it under this name either.
    pass.ended_.push_back(match->th32ProcessID);
    auto process = platform::OpenProcess(*match);
    return BackgroundProcess{match->th32ProcessID, process && platform::TerminateProcess(*process, 0)};
}

}  // namespace store
