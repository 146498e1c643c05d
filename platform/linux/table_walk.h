// One walk over the processes of /proc, with the files that walks keep open between them.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/linux/own_mapping.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_host {

// A process that a walk found running.
struct RunningProcess {
    std::string_view comm;  // the kernel's short name
    bool kernelThread = false;
    std::uint64_t startTime = 0;  // clock ticks after boot
    bool stateRead = false;       // read from the stat file, so known not to have ended
    std::uint64_t identity = 0;   // PidfdIdentity of the process; 0 for a kernel thread
    // The hash of the program's file name that the process was last named with
    // (Remember), while it still has the short name it had then; none otherwise.
    std::optional<std::uint32_t> knownFileHash;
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
//
// A walk that names only some processes also keeps, per process it named, a small record:
// its short name then, its program's file name, hashed, and a file of its memory (mem,
// else environ), which reads nothing once the process has replaced its program (exec),
// since it belongs to the memory of the program it was opened on. While that file still
// reads and the short name is the same, the program is the one the record names. (A child
// of vfork() shares its parent's memory until it starts its program; that start gives it
// the short name of the program's file.)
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

    // Of the process that Read just returned: whether it still runs the program that its
    // record names (it has not replaced its program since the record was made).
    bool RunsRecordedProgram(pid_t pid) const;

    // Of the process that Read just returned, before its program is read to name it: makes
    // sure that a replacement of the program from now on will show (RunsRecordedProgram).
    void WatchProgram(pid_t pid);

    // Of the process that Read just returned as `comm`, once it has been named: its program
    // file's name hashed (FileNameHash), or none when its program could not be read, which
    // leaves it without a record.
    void Remember(pid_t pid, std::string_view comm, std::optional<std::uint32_t> fileHash);

    struct File {
        pid_t pid = 0;
        UniqueFd fd;
        UniqueFd program;             // a file of its memory, once WatchProgram opened it
        bool stat = false;            // the stat file, else the comm file
        bool kernelThread = false;
        bool unwatchable = false;     // no file of its memory can tell a replaced program
        bool recorded = false;        // the record holds: fileHash is its program's
        std::uint8_t commLength = 0;  // of the record
        std::array<char, 15> comm{};  // the short name when it was named
        std::uint32_t fileHash = 0;   // its program file's name, hashed
        std::uint64_t startTime = 0;
        std::uint64_t identity = 0;
    };
    // One record per process of a table that may hold thousands, kept for the process's
    // life: in mappings of their own, so that a table that outgrew them keeps one copy.
    using Files = std::vector<File, OwnMapping<File>>;

private:
    std::optional<RunningProcess> ReadNew(pid_t pid, std::span<char> buffer, bool keepStat);
    File TakePrevious(pid_t pid);
    File* JustRead(pid_t pid) const;
    void Keep(File file);
    void Unkeep(File& file);

    // The kept files are reused in place: the walk before's that this walk meets again move
    // down to the front, ahead of those not met yet; files of processes met for the first
    // time wait beside them until the walk ends.
    std::unique_lock<std::mutex> lock_;
    int procFd_;
    std::size_t bound_;            // descriptors that the kept files may take
    std::size_t descriptors_ = 0;  // taken by the kept files
    Files& files_;                 // in ascending id order
    Files& fresh_;                 // met for the first time, in the order met
    std::size_t met_ = 0;          // files_[0, met_): met again by this walk
    std::size_t next_ = 0;         // files_[next_, end): the walk before's, not met yet
    File* last_ = nullptr;         // the file kept last
};

}  // namespace platform::linux_host
