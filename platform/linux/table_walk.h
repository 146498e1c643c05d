// The stat files of /proc, kept open from one walk of the process table to the next.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace platform::linux_host {

// One walk over the stat lines of the process table. A process's stat file stays open until
// a walk no longer meets its id, so that later walks read its line with a single pread
// instead of opening, reading and closing the file. The kept files are shared by the
// whole process (one walk at a time), bounded in number and closed in a child of fork().
//
// A kept file belongs to the process, not to its id: once that process has been reaped the
// file reads nothing (ESRCH), and the id is looked up again by path, which finds its new
// holder if there is one. Nothing but the open file is kept: each line is read afresh.
class StatWalk {
public:
    // `procFd` is an open /proc; it must stay open for the life of the walk.
    explicit StatWalk(int procFd);
    ~StatWalk();
    StatWalk(const StatWalk&) = delete;
    StatWalk& operator=(const StatWalk&) = delete;

    // The stat line of the process with id `pid`, read into `buffer`; none when no process
    // has the id (or it cannot be read).
    std::optional<std::string_view> Read(pid_t pid, std::span<char> buffer);

    struct File {
        pid_t pid = 0;
        UniqueFd fd;
    };

private:
    UniqueFd TakePrevious(pid_t pid);
    void Keep(pid_t pid, UniqueFd fd);

    std::unique_lock<std::mutex> lock_;
    int procFd_;
    std::size_t bound_;
    std::vector<File> previous_;  // kept by the walk before, in ascending id order
    std::vector<File> kept_;      // kept for the next walk
};

}  // namespace platform::linux_host
