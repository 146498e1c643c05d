#include "platform/linux/stat_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "platform/linux/procfs.h"

namespace platform::linux_host {

namespace {

// At most this many files are kept, and never more than a share of the descriptors that
// the process may have open, so that the rest of the program keeps its room.
constexpr std::size_t kMaxKept = 512;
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
    std::vector<StatWalk::File> files;  // guarded by mutex, in ascending id order
    const bool forkSafe;                // else nothing is kept

private:
    KeptFiles() : forkSafe(::pthread_atfork(BeforeFork, InParent, InChild) == 0) {}

    static void BeforeFork() { Instance().mutex.lock(); }
    static void InParent() { Instance().mutex.unlock(); }
    static void InChild() {
        Instance().files.clear();  // close() alone: no memory is freed
        Instance().mutex.unlock();
    }
};

std::size_t KeepBound() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY) return kMaxKept;
    return static_cast<std::size_t>(std::min<rlim_t>(kMaxKept, limit.rlim_cur / kShareOfLimit));
}

}  // namespace

StatWalk::StatWalk(int procFd)
    : lock_(KeptFiles::Instance().mutex),
      procFd_(procFd),
      bound_(KeptFiles::Instance().forkSafe ? KeepBound() : 0),
      previous_(std::exchange(KeptFiles::Instance().files, {})) {
    // After the limit was lowered, the files beyond the bound close before any is opened.
    if (previous_.size() > bound_) {
        previous_.erase(previous_.begin() + static_cast<std::ptrdiff_t>(bound_), previous_.end());
    }
}

// The files of ids that this walk did not meet close with previous_.
StatWalk::~StatWalk() {
    std::sort(kept_.begin(), kept_.end(), [](const File& a, const File& b) { return a.pid < b.pid; });
    KeptFiles::Instance().files = std::move(kept_);
}

std::optional<std::string_view> StatWalk::Read(pid_t pid, std::span<char> buffer) {
    if (UniqueFd kept = TakePrevious(pid)) {
        if (const auto line = ReadFromStart(kept.get(), buffer)) {
            Keep(pid, std::move(kept));
            return line;
        }
    }
    // Met for the first time, or its process was reaped and the id may have a new holder.
    constexpr std::string_view kLeaf = "/stat";
    std::array<char, 32> path{};
    *std::copy(kLeaf.begin(), kLeaf.end(), std::to_chars(path.data(), path.data() + 16, pid).ptr) = '\0';
    UniqueFd opened(::openat(procFd_, path.data(), O_RDONLY | O_CLOEXEC));
    if (!opened) return std::nullopt;
    const auto line = ReadFromStart(opened.get(), buffer);
    if (line) Keep(pid, std::move(opened));
    return line;
}

UniqueFd StatWalk::TakePrevious(pid_t pid) {
    const auto found = std::lower_bound(previous_.begin(), previous_.end(), pid,
                                        [](const File& file, pid_t id) { return file.pid < id; });
    if (found == previous_.end() || found->pid != pid) return UniqueFd();
    return std::move(found->fd);
}

void StatWalk::Keep(pid_t pid, UniqueFd fd) {
    if (kept_.size() < bound_) kept_.push_back(File{pid, std::move(fd)});
}

}  // namespace platform::linux_host
