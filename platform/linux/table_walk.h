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
    bool stateRead = false;       // read from the stat file, so known not to have ended
    std::uint64_t identity = 0;   // PidfdIdentity of the process; 0 for a kernel thread
};

// A process's file stays open until a walk no longer meets its id, so that later walks read
// it with a single pread instead of opening, reading and closing it. The first walk that
// meets a process reads its stat file and its identity, for what never changes (start time,
// identity, whether it is a kernel thread), and then keeps its comm file, which is much cheaper to read and still
// tells each later walk that the process exists and what its short name is now. A process
// whose state has to be read at every walk (ReadState) keeps its stat file instead. The kept
// files are shared by the whole process (one walk at a time), one per process up to a
// quarter of the descriptor limit, and closed in a child of fork().
//
// A kept file belongs to the process, not to its id: once that process has been reaped the
// file reads nothing (ESRCH), and the id is looked up again by path, which finds its new
// holder if there is one.
class TableWalk {
public:
    // `procFd` is an open /proc; it must stay open for the life of the walk.
    explicit TableWalk(int procFd);
    ~TableWalk();
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;

    // The process with id `pid`, read into `buffer` from the cheapest file that serves; none
    // when no process has the id, it cannot be read, or it is known to have ended (a zombie).
    std::optional<RunningProcess> Read(pid_t pid, std::span<char> buffer);

    // The process that Read just returned, from its stat file, which this and later walks
    // then keep: none when it has ended. For a process whose program cannot be read, which
    // a zombie's cannot, so that only its state tells whether it still runs.
    std::optional<RunningProcess> ReadState(pid_t pid, std::span<char> buffer);

    struct File {
        pid_t pid = 0;
        UniqueFd fd;
        bool stat = false;            // the stat file, else the comm file
        bool kernelThread = false;
        std::uint64_t startTime = 0;
        std::uint64_t identity = 0;
    };

private:
    std::optional<RunningProcess> ReadNew(pid_t pid, std::span<char> buffer, bool keepStat);
    File TakePrevious(pid_t pid);
    void Keep(File file);

    std::unique_lock<std::mutex> lock_;
    int procFd_;
    std::size_t bound_;
    std::vector<File> previous_;  // kept by the walk before, in ascending id order
    std::vector<File> kept_;      // kept for the next walk
};

}  // namespace platform::linux_host
