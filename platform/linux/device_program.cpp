// The device's program found in the process table, and then kept by a pidfd: while that
// process runs and still runs the program, it is the answer, and the table is not walked
// again. The dialog asks once a second whether its service runs.
#include <poll.h>
#include <unistd.h>
extern "C" {  // some C library versions leave this header without C linkage
#include <sys/pidfd.h>
}

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/procfs.h"
#include "platform/linux/unique_fd.h"
#include "platform/process.h"

namespace platform {

namespace {

using linux_host::UniqueFd;

// A process that was found running the program, held by a pidfd, which never reaches a
// later process of its id.
struct Found {
    std::u16string name;
    std::u16string devicePath;
    ProcessEntry entry;
    UniqueFd pidfd;
};

// Whether the process behind the pidfd has ended; a pidfd turns readable when it does.
bool HasEnded(int pidfd) {
    pollfd ended{pidfd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&ended, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

// Whether the kept process is still the answer: the one asked for, not ended, and still
// running the program on this device (it may have replaced its program, changed its
// folder, or the program file may have been replaced).
bool StillAnswers(const Found& found, std::u16string_view name, std::u16string_view devicePath) {
    return found.name == name && found.devicePath == devicePath && !HasEnded(found.pidfd.get()) &&
           RunsDeviceProgram(found.entry, devicePath);
}

// A pidfd of the entry's process, checked after its opening to be that process: its
// identity, where the kernel gives one, and the program it runs; none otherwise.
UniqueFd HoldProcess(const ProcessEntry& entry, std::u16string_view devicePath) {
    UniqueFd pidfd(::pidfd_open(static_cast<pid_t>(entry.th32ProcessID), 0));
    if (!pidfd) return pidfd;
    const bool same = entry.identity == 0 || linux_host::PidfdIdentity(pidfd.get()) == entry.identity;
    if (!same || !RunsDeviceProgram(entry, devicePath)) return UniqueFd();
    return pidfd;
}

}  // namespace

std::optional<ProcessEntry> FindDeviceProgram(std::u16string_view name, std::u16string_view devicePath) {
    static std::mutex mutex;
    static std::optional<Found> kept;
    const std::lock_guard lock(mutex);
    if (kept && StillAnswers(*kept, name, devicePath)) return kept->entry;
    kept.reset();
    auto entry = WalkForDeviceProgram(name, devicePath);
    if (!entry) return std::nullopt;
    if (auto pidfd = HoldProcess(*entry, devicePath)) {
        kept = Found{std::u16string(name), std::u16string(devicePath), *entry, std::move(pidfd)};
    }
    return entry;
}

}  // namespace platform
