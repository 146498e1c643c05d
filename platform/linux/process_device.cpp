#include "platform/linux/process_device.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/linux/device.h"
#include "platform/linux/procfs.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_host {

namespace {

namespace fs = std::filesystem;

// The kernel lets the environment of a program take a quarter of its stack limit; past
// this much it is not read, and what it names from further on does not count.
constexpr std::size_t kMaxEnvironment = 1 << 20;

bool SameFolder(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The clues of an environment, each from the first entry of its name, as getenv reads it.
class EnvironmentClues {
public:
    explicit EnvironmentClues(DeviceClues& clues) : clues_(clues) {}

    void Take(std::string_view entry) {
        Take(entry, "VORLANE_DEVICE_ROOT", 0, clues_.namedRoot);
        Take(entry, "XDG_DATA_HOME", 1, clues_.dataHome);
        Take(entry, "HOME", 2, clues_.home);
    }

private:
    void Take(std::string_view entry, std::string_view name, std::size_t index, std::string& clue) {
        if (seen_[index] || entry.size() <= name.size() || !entry.starts_with(name) || entry[name.size()] != '=') {
            return;
        }
        clue = entry.substr(name.size() + 1);
        seen_[index] = true;
    }

    DeviceClues& clues_;
    std::array<bool, 3> seen_{};
};

// The environment the process was started with, read for its clues; false when it cannot
// be read (another user's process, or one that has ended).
bool ReadEnvironment(int procPidFd, DeviceClues& clues) {
    const UniqueFd fd(::openat(procPidFd, "environ", O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    std::string text;
    std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t length = ::read(fd.get(), buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR) continue;
        if (length < 0) return false;
        if (length == 0 || text.size() >= kMaxEnvironment) break;
        text.append(buffer.data(), static_cast<std::size_t>(length));
    }
    EnvironmentClues found(clues);
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\0'), rest.size());
        found.Take(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return true;
}

std::optional<fs::path> ReadLink(int procPidFd, const char* link) {
    std::array<char, PATH_MAX> buffer;
    const auto path = ReadExecutablePath(procPidFd, link, buffer);
    if (!path) return std::nullopt;
    return fs::path(*path);
}

}  // namespace

bool RunsOnThisDevice(int procPidFd) {
    struct stat folder {};
    if (::fstat(procPidFd, &folder) != 0 || folder.st_uid != ::geteuid()) return false;
    DeviceClues clues;
    if (!ReadEnvironment(procPidFd, clues)) return false;
    if (clues.home.empty()) clues.home = UserHome();
    const auto program = ReadLink(procPidFd, "exe");
    const auto working = ReadLink(procPidFd, "cwd");
    if (!program || !working) return false;
    clues.program = *program;
    clues.workingFolder = *working;
    const auto place = LocateDevice(clues);
    return place && SameFolder(place->root, DeviceRoot());
}

}  // namespace platform::linux_host
