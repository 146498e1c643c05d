// Finding, starting and ending programs by their executable names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace store {

inline constexpr std::u16string_view kServiceName = u"Vorlane.exe";
inline constexpr std::u16string_view kServicePath = u"\\Windows\\Vorlane.exe";

// Names match only when equal over their whole length, case included.

bool IsServiceRunning();

// Terminates the first process named "Vorlane.exe" that can be opened; true when one was.
bool StopService();

bool LaunchService();

// True when some running process has the name of some list entry; one snapshot for all,
// none for an empty list.
bool AnyListedRunning(const std::vector<std::u16string>& list);

// One snapshot of the process table that the calls of a pass share: each call sees the
// table of that moment less the processes that earlier calls of the pass terminated, as a
// snapshot of its own would. A snapshot that cannot be taken reads as an empty table. It
// holds only the processes named by one of `names`, the names that the pass looks for.
class PassSnapshot {
public:
    explicit PassSnapshot(std::span<const std::u16string> names);

private:
    friend bool CloseIfBackground(PassSnapshot& pass, std::u16string_view name);
    std::optional<platform::Snapshot> snapshot_;
    std::vector<std::uint32_t> ended_;
};

// Terminates the first process of that name that this user may signal, unless it owns the
// foreground window; true when a process was found in the background (also when it could
// not be opened). The name must be one of those that the pass was taken for.
bool CloseIfBackground(PassSnapshot& pass, std::u16string_view name);

}  // namespace store
