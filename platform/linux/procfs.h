// Reading the kernel's process files under /proc.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::linux_host {

// The fields of /proc/<pid>/stat that the process table uses.
struct ProcStat {
    std::string_view comm;     // the kernel's short name, any bytes but NUL
    char state = 0;            // 'R', 'S', ... 'Z' for a zombie
    std::uint64_t flags = 0;      // the kernel's PF_* flags
    std::uint64_t startTime = 0;  // clock ticks after boot
};

// A thread of the kernel itself: it runs no program and has no arguments.
inline bool IsKernelThread(const ProcStat& stat) {
    constexpr std::uint64_t kPfKthread = 0x00200000;
    return (stat.flags & kPfKthread) != 0;
}

// Parses the text of /proc/<pid>/stat. The short name lies between the first '(' and the
// last ')', since it may itself hold parentheses, spaces and newlines.
std::optional<ProcStat> ParseProcStat(std::string_view text);

// Whether a process in this state has ended and waits only to be reaped.
inline bool HasEnded(char state) { return state == 'Z' || state == 'X'; }

// The part after the last '/'.
std::string_view BaseName(std::string_view path);

// The kernel's short name of a program started from a file of this name: its first 15 bytes.
std::string_view ShortName(std::string_view fileName);

// A "#!" script's path is at most the third argument of its process.
inline constexpr std::size_t kScriptArguments = 3;

// The file name of the script that a process runs, when the kernel started it for a "#!"
// script; none for any other process. `argv` holds its first kScriptArguments arguments.
std::optional<std::string_view> ScriptFileName(std::string_view comm, std::span<const std::string> argv);

// What tells a process apart from every other one that ever had its id, through a pidfd of
// it: the pidfd file system's inode number, which the kernel never hands out twice. 0
// where pidfds have no file system of their own (kernels before 6.9), or on failure.
std::uint64_t PidfdIdentity(int pidfd);

// The identity of the process that has the id `pid` now; 0 when none can be learned.
std::uint64_t PidIdentity(int pid);

// Reads the file `name` below the folder `dirFd` with one read into `buffer`; none when it
// cannot be opened or read.
std::optional<std::string_view> ReadSmallFile(int dirFd, const char* name, std::span<char> buffer);

// Reads an open file from its start with one pread into `buffer`; none when it cannot be
// read or is empty. A /proc file of a process that has been reaped fails with ESRCH.
std::optional<std::string_view> ReadFromStart(int fd, std::span<char> buffer);

// The path of the program a process runs, from the link `exeLink` below `dirFd`
// ("1234/exe" below /proc, or "/proc/self/exe"), read into `buffer`. The kernel marks a
// program file that was removed or replaced by appending " (deleted)"; the mark is dropped,
// unless the path with that ending still names the running file itself. On failure errno
// tells why: ENOENT for a process without a program (a kernel thread), EACCES for one that
// may not be inspected.
std::optional<std::string_view> ReadExecutablePath(int dirFd, const char* exeLink,
                                                   std::span<char> buffer);

}  // namespace platform::linux_host
