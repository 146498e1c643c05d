// The walk for a device's program, the same on every back end: only the platform's snapshot.
#include "platform/process.h"

namespace platform {

std::optional<ProcessEntry> WalkForDeviceProgram(std::u16string_view name, std::u16string_view devicePath) {
    const std::u16string names[] = {std::u16string(name)};
    auto snapshot = CreateToolhelp32Snapshot(names);
    ProcessEntry entry;
    for (bool more = snapshot && Process32First(*snapshot, entry); more; more = Process32Next(*snapshot, entry)) {
        if (RunsDeviceProgram(entry, devicePath)) return entry;
    }
    return std::nullopt;
}

}  // namespace platform
