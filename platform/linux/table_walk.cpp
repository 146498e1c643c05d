#include "platform/linux/table_walk.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>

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
    std::vector<TableWalk::File> files;  // guarded by mutex, in ascending id order
    std::vector<TableWalk::File> spare;  // empty; its room serves the next walk
    const bool forkSafe;                 // else nothing is kept

private:
    KeptFiles() : forkSafe(::pthread_atfork(BeforeFork, InParent, InChild) == 0) {}

    static void BeforeFork() { Instance().mutex.lock(); }
    static void InParent() { Instance().mutex.unlock(); }
    static void InChild() {
        Instance().files.clear();  // close() alone: no memory is freed
        Instance().spare.clear();
        Instance().mutex.unlock();
    }
};

std::size_t KeepBound() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, INT_MAX) / kShareOfLimit);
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

}  // namespace

TableWalk::TableWalk(int procFd)
    : lock_(KeptFiles::Instance().mutex),
      procFd_(procFd),
      bound_(KeptFiles::Instance().forkSafe ? KeepBound() : 0),
      previous_(std::exchange(KeptFiles::Instance().files, {})),
      kept_(std::exchange(KeptFiles::Instance().spare, {})) {
    // After the limit was lowered, the files beyond the bound close before any is opened.
    std::size_t descriptors = 0;
    const auto beyond = std::find_if(previous_.begin(), previous_.end(), [&](const File& file) {
        descriptors += Descriptors(file);
        return descriptors > bound_;
    });
    previous_.erase(beyond, previous_.end());
}

// The files of ids that this walk did not meet close with previous_, whose room is kept.
TableWalk::~TableWalk() {
    std::sort(kept_.begin(), kept_.end(), [](const File& a, const File& b) { return a.pid < b.pid; });
    previous_.clear();
    KeptFiles::Instance().files = std::move(kept_);
    KeptFiles::Instance().spare = std::move(previous_);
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
        if (file.recorded) process->knownFileHash = file.fileHash;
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

void TableWalk::Remember(pid_t pid, std::optional<std::uint32_t> fileHash) {
    File* file = JustRead(pid);
    if (!file) return;
    file->recorded = fileHash && file->program;
    if (file->recorded) file->fileHash = *fileHash;
}

std::optional<RunningProcess> TableWalk::ReadState(pid_t pid, std::span<char> buffer) {
    if (const File* file = JustRead(pid)) {
        descriptors_ -= Descriptors(*file);
        kept_.pop_back();
    }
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

TableWalk::File TableWalk::TakePrevious(pid_t pid) {
    const auto found = std::lower_bound(previous_.begin(), previous_.end(), pid,
                                        [](const File& file, pid_t id) { return file.pid < id; });
    if (found == previous_.end() || found->pid != pid) return File{};
    return std::move(*found);
}

TableWalk::File* TableWalk::JustRead(pid_t pid) {
    return !kept_.empty() && kept_.back().pid == pid ? &kept_.back() : nullptr;
}

const TableWalk::File* TableWalk::JustRead(pid_t pid) const {
    return !kept_.empty() && kept_.back().pid == pid ? &kept_.back() : nullptr;
}

// A file that cannot be kept whole keeps none of its descriptors.
void TableWalk::Keep(File file) {
    const std::size_t descriptors = Descriptors(file);
    if (!file.fd || descriptors_ + descriptors > bound_) return;
    descriptors_ += descriptors;
    kept_.push_back(std::move(file));
}

}  // namespace platform::linux_host
