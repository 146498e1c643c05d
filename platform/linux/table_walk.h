// One walk over the processes of /proc, with the files that walks keep open between them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace platform::linux_host {

// A process that a walk found running.
struct RunningProcess {
    std::string_view comm;  // the kernel's short name
    bool kernelThread = false;
    std::uint64_t startTime = 0;  // clock ticks after boot
};

// A process's file stays open until a walk no longer meets its id, so that later walks read
// it with a single pread instead of opening, reading and closing it: the stat file, or for
// a kernel thread, whose flags and start time never change and which never becomes a zombie
// that anyone could see (kthreadd reaps at once), the much cheaper comm file. The kept files
// are shared by the whole process (one walk at a time), bounded in number and closed in a
// child of fork().
//
// A kept file belongs to the process, not to its id: once that process has been reaped the
// file reads nothing (ESRCH), and the id is looked up again by path, which finds its new
// holder if there is one. Besides the file only what never changes is kept: each walk reads
// state and name afresh.
class TableWalk {
public:
    // `procFd` is an open /proc; it must stay open for the life of the walk.
    explicit TableWalk(int procFd);
    ~TableWalk();
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;

    // The process with id `pid`, read into `buffer`; none when no process has the id, it has
    // ended (a zombie) or it cannot be read.
    std::optional<RunningProcess> Read(pid_t pid, std::span<char> buffer);

    struct File {
        pid_t pid = 0;
        UniqueFd fd;
        bool kernelThread = false;  // the comm file then, else the stat file
        std::uint64_t startTime = 0;  // of the kernel thread
    };

private:
    std::optional<RunningProcess> ReadNew(pid_t pid, std::span<char> buffer);
    File TakePrevious(pid_t pid);
    void Keep(File file);

    std::unique_lock<std::mutex> lock_;
    int procFd_;
    std::size_t bound_;
    std::vector<File> previous_;  // kept by the walk before, in ascending id order
    std::vector<File> kept_;      // kept for the next walk
};

}  // namespace platform::linux_host
