#include "platform/linux/procfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
extern "C" {  // some C library versions leave this header without C linkage
#include <sys/pidfd.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>

#include "platform/linux/unique_fd.h"

namespace platform::linux_host {

namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

// Fields of the stat line, counted from the state, which is field 3.
constexpr int kFlagsAfterState = 9 - 3;
constexpr int kStartTimeAfterState = 22 - 3;

std::string_view NextField(std::string_view& rest) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const auto end = std::min(rest.find(' '), rest.size());
    const auto field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

bool ParseNumber(std::string_view field, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return !field.empty() && error == std::errc{} && end == field.data() + field.size();
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` (NUL-terminated) still names the file the link points to.
bool NamesLinkedFile(int dirFd, const char* exeLink, const char* path) {
    struct stat linked {};
    struct stat named {};
    return ::fstatat(dirFd, exeLink, &linked, 0) == 0 && ::stat(path, &named) == 0 &&
           SameFile(linked, named);
}

}  // namespace

std::optional<ProcStat> ParseProcStat(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    ProcStat stat;
    stat.comm = text.substr(open + 1, close - open - 1);
    auto rest = text.substr(close + 1);
    const auto state = NextField(rest);
    if (state.size() != 1) return std::nullopt;
    stat.state = state.front();
    std::string_view field;
    for (int i = 1; i <= kStartTimeAfterState; ++i) {
        field = NextField(rest);
        if (i == kFlagsAfterState && !ParseNumber(field, stat.flags)) return std::nullopt;
    }
    if (!ParseNumber(field, stat.startTime)) return std::nullopt;
    return stat;
}

std::string_view BaseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view ShortName(std::string_view fileName) {
    constexpr std::size_t kShortNameBytes = 15;  // the kernel's TASK_COMM_LEN less its NUL
    return fileName.substr(0, kShortNameBytes);
}

// For a "#!" script the kernel runs the interpreter with the interpreter's path from the
// script's first line as argv[0], the one argument that line may give, then the script's
// path; and it names the process after the script, as after any file it starts, so the
// short name is the script's file name cut short. A program that was started under another
// name (through a link, or a tool of a multi-call binary) has that name in argv[0], so a
// short name that argv[0] accounts for is never taken for a script's.
std::optional<std::string_view> ScriptFileName(std::string_view comm, std::span<const std::string> argv) {
    if (argv.size() < 2 || comm.empty() || ShortName(BaseName(argv[0])) == comm) return std::nullopt;
    for (std::size_t i = 1; i < std::min(argv.size(), kScriptArguments); ++i) {
        const auto name = BaseName(argv[i]);
        if (!name.empty() && ShortName(name) == comm) return name;
    }
    return std::nullopt;
}

namespace {

// Whether pidfds have a file system of their own. A running kernel gives every pidfd the
// same one, so the first answer serves for all later ones: one call less per process met.
bool OnPidFs(int pidfd) {
    enum : int { kUnknown, kPidFs, kOther };
    static std::atomic<int> known{kUnknown};
    if (const int answer = known.load(std::memory_order_relaxed); answer != kUnknown) return answer == kPidFs;
    constexpr decltype(statfs::f_type) kPidFsMagic = 0x50494446;  // "PIDF"
    struct statfs fileSystem {};
    if (::fstatfs(pidfd, &fileSystem) != 0) return false;  // asked again next time
    const bool pidFs = fileSystem.f_type == kPidFsMagic;
    known.store(pidFs ? kPidFs : kOther, std::memory_order_relaxed);
    return pidFs;
}

}  // namespace

std::uint64_t PidfdIdentity(int pidfd) {
    struct stat file {};
    if (!OnPidFs(pidfd) || ::fstat(pidfd, &file) != 0) return 0;
    return file.st_ino;
}

std::uint64_t PidIdentity(int pid) {
    const UniqueFd pidfd(::pidfd_open(pid, 0));
    return pidfd ? PidfdIdentity(pidfd.get()) : 0;
}

std::optional<std::string_view> ReadSmallFile(int dirFd, const char* name, std::span<char> buffer) {
    const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    ssize_t length = 0;
    do {
        length = ::read(fd.get(), buffer.data(), buffer.size());
    } while (length < 0 && errno == EINTR);
    if (length < 0) return std::nullopt;
    return std::string_view(buffer.data(), static_cast<std::size_t>(length));
}

std::optional<std::string_view> ReadFromStart(int fd, std::span<char> buffer) {
    ssize_t length = 0;
    do {
        length = ::pread(fd, buffer.data(), buffer.size(), 0);
    } while (length < 0 && errno == EINTR);
    if (length <= 0) return std::nullopt;
    return std::string_view(buffer.data(), static_cast<std::size_t>(length));
}

std::optional<std::string_view> ReadExecutablePath(int dirFd, const char* exeLink,
                                                   std::span<char> buffer) {
    const ssize_t length = ::readlinkat(dirFd, exeLink, buffer.data(), buffer.size());
    if (length <= 0) return std::nullopt;
    // A full buffer may hold a cut path; the kernel's paths are shorter than a page.
    if (static_cast<std::size_t>(length) >= buffer.size()) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    buffer[static_cast<std::size_t>(length)] = '\0';
    std::string_view path(buffer.data(), static_cast<std::size_t>(length));
    if (path.ends_with(kDeletedMark) && !NamesLinkedFile(dirFd, exeLink, buffer.data())) {
        path.remove_suffix(kDeletedMark.size());
    }
    return path;
}

}  // namespace platform::linux_host
