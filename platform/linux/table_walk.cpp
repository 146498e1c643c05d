#include "platform/linux/table_walk.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <utility>

#include "platform/linux/procfs.h"

namespace platform::linux_host {

namespace {

// One file is kept per process, up to a share of the descriptors that the process may have
// open, so that the rest of the program keeps its room.
constexpr rlim_t kShareOfLimit = 4;

// New files that a walk may leave room for, for the next walk's.
constexpr std::size_t kRoomForNewFiles = 64;

// The files kept between walks. Never destroyed: a walk may still run while the process
// exits. Taking the lock around fork() means no walk is half done when the child drops
// its copies.
class KeptFiles {
public:
    static KeptFiles& Instance() {
        static KeptFiles& kept = *new KeptFiles;
        return kept;
    }

    std::mutex mutex;
    TableWalk::Files files;  // guarded by mutex, in ascending id order
    TableWalk::Files fresh;  // guarded by mutex; empty between walks
    const bool forkSafe;                 // else nothing is kept

private:
    KeptFiles() : forkSafe(::pthread_atfork(BeforeFork, InParent, InChild) == 0) {}

    static void BeforeFork() { Instance().mutex.lock(); }
    static void InParent() { Instance().mutex.unlock(); }
    static void InChild() {
        Instance().files.clear();  // close() alone: no memory is freed
        Instance().fresh.clear();
        Instance().mutex.unlock();
    }
};

std::size_t KeepBound() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, INT_MAX) / kShareOfLimit);
}

// About how many processes there are: /proc counts them among its links.
std::size_t ProcessesNow(int procFd) {
    struct stat proc {};
    return ::fstat(procFd, &proc) == 0 ? static_cast<std::size_t>(proc.st_nlink) : 0;
}

// Opens "<pid>/<leaf>" below the open /proc `procFd`.
UniqueFd OpenOf(int procFd, pid_t pid, std::string_view leaf) {
    std::array<char, 32> path{};
    char* end = std::to_chars(path.data(), path.data() + 16, pid).ptr;
    *end++ = '/';
    *std::copy(leaf.begin(), leaf.end(), end) = '\0';
    return UniqueFd(::openat(procFd, path.data(), O_RDONLY | O_CLOEXEC));
}

// The name in a comm file, which ends the name with a newline.
std::string_view CommName(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    return text;
}

std::optional<RunningProcess> Running(const std::optional<ProcStat>& stat) {
    if (!stat || HasEnded(stat->state)) return std::nullopt;
    return RunningProcess{stat->comm, IsKernelThread(*stat), stat->startTime, true, 0, {}};
}

std::size_t Descriptors(const TableWalk::File& file) {
    return (file.fd ? 1 : 0) + (file.program ? 1 : 0);
}

// Whether a file of the process's memory, opened while it ran some program, still reads
// that program's memory: it reads nothing (end of file) once the program has been
// replaced or has ended. The memory file fails at address 0 while that is unmapped (EIO);
// the environ file reads a byte of the environment.
bool ReadsItsProgram(int memory) {
    char byte = 0;
    ssize_t length = 0;
    do {
        length = ::pread(memory, &byte, 1, 0);
    } while (length < 0 && errno == EINTR);
    return length == 1 || (length < 0 && errno == EIO);
}

// A file of the process's memory for ReadsItsProgram: the memory file, the cheaper to read,
// where this process may attach to it, else the environ file, which reads only where the
// environment is not empty. None when neither serves.
UniqueFd OpenMemory(int procFd, pid_t pid) {
    for (const std::string_view leaf : {"mem", "environ"}) {
        UniqueFd memory = OpenOf(procFd, pid, leaf);
        if (memory && ReadsItsProgram(memory.get())) return memory;
    }
    return UniqueFd();
}

// A walk keeps a file of each process open. While a program has more than one thread, each
// doubling of its descriptor table waits for an RCU grace period, several milliseconds, and
// the first walk of a table of a few hundred processes doubles it two to five times: at the
// dialog's start, behind Qt's threads, that was most of the walk. Before main() the program
// has one thread, and the table grows at once to hold the files that walks may keep of every
// process now: its stat or comm file and a file of its memory.
void MakeRoomForTheKeptFiles() {
    const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    rlimit limit{};
    if (!proc || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 1) return;
    const std::size_t kept = std::min(2 * ProcessesNow(proc.get()), KeepBound());
    const auto highest = std::min<rlim_t>({kept + kRoomForNewFiles, limit.rlim_cur - 1, INT_MAX});
    const int room = ::fcntl(proc.get(), F_DUPFD_CLOEXEC, static_cast<int>(highest));
    if (room >= 0) ::close(room);
}

[[maybe_unused]] const bool kRoomMade = (MakeRoomForTheKeptFiles(), true);

}  // namespace

TableWalk::TableWalk(int procFd)
    : lock_(KeptFiles::Instance().mutex),
      procFd_(procFd),
      bound_(KeptFiles::Instance().forkSafe ? KeepBound() : 0),
      files_(KeptFiles::Instance().files),
      fresh_(KeptFiles::Instance().fresh) {
    // After the limit was lowered, the files beyond the bound close before any is opened.
    std::size_t descriptors = 0;
    const auto beyond = std::find_if(files_.begin(), files_.end(), [&](const File& file) {
        descriptors += Descriptors(file);
        return descriptors > bound_;
    });
    files_.erase(beyond, files_.end());
    // The first walk meets every process anew: room for all at once, not grown step by step.
    if (files_.empty()) fresh_.reserve(std::min(ProcessesNow(procFd), bound_));
}

// The files of ids that this walk did not meet close; the rest join in id order. The room
// of many new files is let go, so that it is not held for a crowd that has passed.
TableWalk::~TableWalk() {
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(met_), files_.end());
    if (fresh_.empty()) return;
    if (files_.empty()) {
        files_.swap(fresh_);
        return;
    }
    std::move(fresh_.begin(), fresh_.end(), std::back_inserter(files_));
    if (fresh_.capacity() > kRoomForNewFiles) {
        Files().swap(fresh_);
    } else {
        fresh_.clear();
    }
    std::sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return a.pid < b.pid; });
}

// A zombie's stat file is kept too: it reads until the zombie is reaped.
std::optional<RunningProcess> TableWalk::Read(pid_t pid, std::span<char> buffer) {
    File file = TakePrevious(pid);
    const auto text = file.fd ? ReadFromStart(file.fd.get(), buffer) : std::nullopt;
    // Met for the first time, or its process was reaped and the id may have a new holder.
    if (!text) return ReadNew(pid, buffer, false);
    auto process = file.stat ? Running(ParseProcStat(*text))
                             : RunningProcess{CommName(*text), file.kernelThread, file.startTime, false, 0, {}};
    if (process) {
        process->identity = file.identity;
        if (file.recorded && std::string_view(file.comm.data(), file.commLength) == process->comm) {
            process->knownFileHash = file.fileHash;
        }
    }
    Keep(std::move(file));
    return process;
}

bool TableWalk::RunsRecordedProgram(pid_t pid) const {
    const File* file = JustRead(pid);
    return file && file->recorded && file->program && ReadsItsProgram(file->program.get());
}

// Opened before the program is read, so that a replacement after the reading shows too.
void TableWalk::WatchProgram(pid_t pid) {
    File* file = JustRead(pid);
    if (!file || file->stat || file->unwatchable || (file->program && ReadsItsProgram(file->program.get()))) return;
    if (file->program) --descriptors_;
    file->program = UniqueFd();
    file->recorded = false;
    if (descriptors_ >= bound_) return;
    UniqueFd program = OpenMemory(procFd_, pid);
    if (!program) {
        file->unwatchable = true;
        return;
    }
    file->program = std::move(program);
    ++descriptors_;
}

void TableWalk::Remember(pid_t pid, std::string_view comm, std::optional<std::uint32_t> fileHash) {
    File* file = JustRead(pid);
    if (!file) return;
    file->recorded = fileHash && file->program && comm.size() <= file->comm.size();
    if (!file->recorded) return;
    file->commLength = static_cast<std::uint8_t>(comm.copy(file->comm.data(), file->comm.size()));
    file->fileHash = *fileHash;
}

std::optional<RunningProcess> TableWalk::ReadState(pid_t pid, std::span<char> buffer) {
    if (File* file = JustRead(pid)) Unkeep(*file);
    return ReadNew(pid, buffer, true);
}

std::optional<RunningProcess> TableWalk::ReadNew(pid_t pid, std::span<char> buffer, bool keepStat) {
    File file;
    file.pid = pid;
    file.fd = OpenOf(procFd_, pid, "stat");
    file.stat = true;
    if (!file.fd) return std::nullopt;
    // Learned through the id, so it is the identity of the stat file's process only because
    // that file still reads afterwards: a process keeps its id until it is reaped.
    const std::uint64_t identity = PidIdentity(pid);
    const auto text = ReadFromStart(file.fd.get(), buffer);
    if (!text) return std::nullopt;
    auto process = Running(ParseProcStat(*text));
    if (process && !process->kernelThread) process->identity = file.identity = identity;
    if (process && !keepStat) {
        file.fd = OpenOf(procFd_, pid, "comm");
        file.stat = false;
        file.kernelThread = process->kernelThread;
        file.startTime = process->startTime;
    }
    Keep(std::move(file));
    return process;
}

// /proc lists ids in ascending order, so the walk before's files are met in theirs. Should
// an id come out of order, its process is read as if it were new, which is only slower.
// The files of ids passed over close.
TableWalk::File TableWalk::TakePrevious(pid_t pid) {
    for (; next_ < files_.size() && files_[next_].pid < pid; ++next_) files_[next_] = File{};
    if (next_ == files_.size() || files_[next_].pid != pid) return File{};
    return std::move(files_[next_++]);
}

TableWalk::File* TableWalk::JustRead(pid_t pid) const { return last_ && last_->pid == pid ? last_ : nullptr; }

// A file that cannot be kept whole keeps none of its descriptors. A kept one takes the room
// that the walk before's files left, where there is some.
void TableWalk::Keep(File file) {
    last_ = nullptr;
    const std::size_t descriptors = Descriptors(file);
    if (!file.fd || descriptors_ + descriptors > bound_) return;
    descriptors_ += descriptors;
    const bool roomInPlace = met_ < next_ && (met_ == 0 || files_[met_ - 1].pid < file.pid);
    if (roomInPlace) {
        files_[met_] = std::move(file);
        last_ = &files_[met_++];
    } else {
        fresh_.push_back(std::move(file));
        last_ = &fresh_.back();
    }
}

// Closes the file that the walk kept last.
void TableWalk::Unkeep(File& file) {
    descriptors_ -= Descriptors(file);
    last_ = nullptr;
    if (!fresh_.empty() && &file == &fresh_.back()) {
        fresh_.pop_back();
    } else {
        files_[--met_] = File{};
    }
}

}  // namespace platform::linux_host
