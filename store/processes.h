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

// The service is this device's own: a process named "Vorlane.exe" of this user, started
// from this device's "\Windows\Vorlane.exe" (platform::RunsDeviceProgram). The watcher and
// the exceptions test, by contrast, match any process of a name.

bool IsServiceRunning();

// Terminates the first of this device's services that can be opened; true when one was.
bool StopService();

bool LaunchService();

// True when some running process has the name of some list entry; one snapshot for all,
// none for an empty list.
bool AnyListedRunning(const std::vector<std::u16string>& list);

// The process of a name that CloseIfBackground found in the background.
struct BackgroundProcess {
    std::uint32_t pid = 0;
    bool terminated = false;  // false when it could not be opened or had ended meanwhile
};

// One snapshot of the process table that the calls of a pass share: each call sees the
// table of that moment less the processes that earlier calls of the pass terminated, as a
// snapshot of its own would. A snapshot that cannot be taken reads as an empty table. It
// holds only the processes named by one of `names`, the names that the pass looks for.
class PassSnapshot {
public:
    explicit PassSnapshot(std::span<const std::u16string> names);

private:
    friend std::optional<BackgroundProcess> CloseIfBackground(PassSnapshot& pass, std::u16string_view name);
    std::optional<platform::Snapshot> snapshot_;
    std::vector<std::uint32_t> ended_;
};

// Terminates the first process of that name that this user may signal, unless it owns the
// foreground window; the process when one was found in the background. The name must be
// one of those that the pass was taken for.
std::optional<BackgroundProcess> CloseIfBackground(PassSnapshot& pass, std::u16string_view name);

}  // namespace store
