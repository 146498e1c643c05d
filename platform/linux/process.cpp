// The process table from /proc, and process control through pidfds, so that a process id
// that has been reused never reaches another process.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" {  // some C library versions leave this header without C linkage
#include <sys/pidfd.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/handle_members.h"
#include "platform/linux/device.h"
#include "platform/linux/process_device.h"
#include "platform/linux/name_filter.h"
#include "platform/linux/procfs.h"
#include "platform/linux/table_walk.h"
#include "platform/linux/unique_fd.h"

extern char** environ;

namespace platform {

using linux_host::UniqueFd;

struct SnapshotImpl {
    std::vector<ProcessEntry> entries;
    std::size_t next = 0;
};

struct ProcessImpl {
    ProcessImpl(UniqueFd fd, bool ourChild) : pidfd(std::move(fd)), child(ourChild) {}
    ProcessImpl(UniqueFd fd, const ProcessEntry& opened) : pidfd(std::move(fd)), child(false), entry(opened) {}
    ProcessImpl(const ProcessImpl&) = delete;
    ProcessImpl& operator=(const ProcessImpl&) = delete;
    ~ProcessImpl();

    UniqueFd pidfd;
    bool child;  // created by this process, so it must be reaped here
    bool reaped = false;
    std::optional<ProcessEntry> entry;  // what the snapshot saw of an opened process
};

// Nothing is done through the primary thread's handle; it only has to be closable.
struct ThreadImpl {};

template class Handle<SnapshotImpl>;
template class Handle<ThreadImpl>;

namespace {

// The kernel allows 128 KiB per argument; a process that rewrote its arguments may show
// more, which is cut there.
constexpr std::size_t kMaxArgument = 128 * 1024;

// "/proc/<pid>/<leaf>", built without allocation; relative() leaves out "/proc/" for use
// below an open /proc.
class ProcPath {
public:
    explicit ProcPath(pid_t pid) {
        const auto end = std::to_chars(text_.data() + kProc.size(), text_.data() + kProc.size() + kMaxPid, pid).ptr;
        *end = '/';
        leaf_ = end + 1;
    }
    const char* absolute(std::string_view leaf) {
        *std::copy(leaf.begin(), leaf.end(), leaf_) = '\0';
        return text_.data();
    }
    const char* relative(std::string_view leaf) { return absolute(leaf) + kProc.size(); }

private:
    static constexpr std::string_view kProc = "/proc/";
    static constexpr std::size_t kMaxPid = 12;
    std::array<char, 32> text_{'/', 'p', 'r', 'o', 'c', '/'};
    char* leaf_;
};

bool IsProcessId(std::uint32_t id) { return id != 0 && id <= static_cast<std::uint32_t>(INT_MAX); }

std::optional<pid_t> ParsePid(const char* name) {
    pid_t pid = 0;
    const auto* end = name + std::strlen(name);
    const auto [last, error] = std::from_chars(name, end, pid);
    if (error != std::errc{} || last != end || pid <= 0) return std::nullopt;
    return pid;
}

// The first `count` arguments of the process as its cmdline file gives them; fewer when it
// has fewer.
std::vector<std::string> ReadArguments(int procFd, const char* cmdline, std::size_t count) {
    const UniqueFd fd(::openat(procFd, cmdline, O_RDONLY | O_CLOEXEC));
    std::vector<std::string> arguments;
    std::string current;
    std::size_t total = 0;
    const auto append = [&](std::string_view part) {
        current.append(part.substr(0, kMaxArgument - std::min(kMaxArgument, current.size())));
    };
    std::array<char, 4096> buffer;
    while (fd && arguments.size() < count && total < count * kMaxArgument) {
        const ssize_t length = ::read(fd.get(), buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;
        total += static_cast<std::size_t>(length);
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(length));
        for (auto nul = chunk.find('\0'); nul != std::string_view::npos && arguments.size() < count;
             nul = chunk.find('\0')) {
            append(chunk.substr(0, nul));
            arguments.push_back(std::exchange(current, {}));
            chunk.remove_prefix(nul + 1);
        }
        append(chunk);
    }
    if (!current.empty() && arguments.size() < count) arguments.push_back(std::move(current));
    return arguments;
}

// The name of a process: the file name of its executable, or for a "#!" script that the
// kernel started through its interpreter, the script's (as ps shows it); argv[0]'s when
// the executable link cannot be read (other users' programs); the kernel's short name for
// a process without a program (one that is ending). The arguments are read only when the
// short name is not the executable's: for a script, or a program that renamed itself.
std::u16string ProcessName(int procFd, ProcPath& path, std::string_view comm,
                           std::optional<std::string_view> program, int programError) {
    const auto file = program ? linux_host::BaseName(*program) : std::string_view{};
    if (!file.empty() && linux_host::ShortName(file) == comm) return linux_host::FromUtf8(file);
    if (!program && programError == ENOENT) return linux_host::FromUtf8(comm);  // no arguments either
    const auto argv = ReadArguments(procFd, path.relative("cmdline"), linux_host::kScriptArguments);
    if (const auto script = linux_host::ScriptFileName(comm, argv)) return linux_host::FromUtf8(*script);
    if (!file.empty()) return linux_host::FromUtf8(file);
    if (!argv.empty()) {
        if (const auto name = linux_host::BaseName(argv.front()); !name.empty()) return linux_host::FromUtf8(name);
    }
    return linux_host::FromUtf8(comm);
}

// The entry of the running process `pid`, of which `process` was read; `readState` reads its
// state when the program cannot be read (a zombie's cannot) and that state is not known yet.
// `fileHash`, where given, is set to the hash of the program's file name, when it was read.
template <typename ReadState>
std::optional<ProcessEntry> NameProcess(int procFd, pid_t pid, linux_host::RunningProcess process,
                                        ReadState readState, std::optional<std::uint32_t>* fileHash = nullptr) {
    const auto id = static_cast<std::uint32_t>(pid);
    if (process.kernelThread) return ProcessEntry{id, process.startTime, 0, linux_host::FromUtf8(process.comm)};
    ProcPath path(pid);
    std::array<char, PATH_MAX> exe;
    const auto program = linux_host::ReadExecutablePath(procFd, path.relative("exe"), exe);
    const int programError = program ? 0 : errno;
    if (program && fileHash && !linux_host::BaseName(*program).empty()) {
        *fileHash = linux_host::FileNameHash(linux_host::BaseName(*program));
    }
    if (!program && !process.stateRead) {
        const auto withState = readState();
        if (!withState) return std::nullopt;
        process = *withState;
    }
    return ProcessEntry{id, process.startTime, process.identity,
                        ProcessName(procFd, path, process.comm, program, programError)};
}

// Of a process that a walk met, whether its name may be one of the filter's: known to be
// none of them only while it runs the program, under the short name, that it was last
// named with.
bool MayBeNamed(const linux_host::NameFilter& filter, linux_host::TableWalk& walk, pid_t pid,
                const linux_host::RunningProcess& process) {
    if (process.kernelThread) return filter.Names(process.comm);
    return !process.knownFileHash || filter.MayName(process.comm, *process.knownFileHash) ||
           !walk.RunsRecordedProgram(pid);
}

// The running process `pid` as a walk meets it; none when it has ended (or vanished while
// being read), or when it bears none of the filter's names, if a filter is given.
std::optional<ProcessEntry> ReadProcess(int procFd, linux_host::TableWalk& walk, pid_t pid,
                                        const linux_host::NameFilter* filter) {
    std::array<char, 2048> text;
    const auto process = walk.Read(pid, text);
    if (!process) return std::nullopt;
    const auto readState = [&] { return walk.ReadState(pid, text); };
    if (!filter) return NameProcess(procFd, pid, *process, readState);
    if (!MayBeNamed(*filter, walk, pid, *process)) return std::nullopt;
    std::optional<ProcessEntry> entry;
    if (process->kernelThread) {
        entry = NameProcess(procFd, pid, *process, readState);
    } else {
        walk.WatchProgram(pid);
        std::optional<std::uint32_t> fileHash;
        entry = NameProcess(procFd, pid, *process, readState, &fileHash);
        walk.Remember(pid, process->comm, fileHash);
    }
    if (entry && !filter->Holds(entry->szExeFile)) return std::nullopt;
    return entry;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The running processes below the open /proc `proc`, in the order it lists them; only those
// that bear one of the filter's names, if one is given.
std::vector<ProcessEntry> ReadTable(DIR* proc, const linux_host::NameFilter* filter) {
    const int procFd = ::dirfd(proc);
    linux_host::TableWalk walk(procFd);
    std::vector<ProcessEntry> entries;
    while (const dirent* item = ::readdir(proc)) {
        const auto pid = ParsePid(item->d_name);
        if (!pid) continue;
        if (auto entry = ReadProcess(procFd, walk, *pid, filter)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<Snapshot> TakeSnapshot(const linux_host::NameFilter* filter) {
    const DirHandle proc(::opendir("/proc"));
    if (!proc) return std::nullopt;
    auto impl = std::make_unique<Snapshot::Impl>();
    impl->entries = ReadTable(proc.get(), filter);
    std::sort(impl->entries.begin(), impl->entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.th32ProcessID < b.th32ProcessID; });
    return Snapshot(std::move(impl));
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The start time of the process behind its open /proc folder; none once it has ended.
std::optional<std::uint64_t> StartTimeOf(int procPidFd) {
    std::array<char, 2048> text;
    const auto statText = linux_host::ReadSmallFile(procPidFd, "stat", text);
    const auto stat = statText ? linux_host::ParseProcStat(*statText) : std::nullopt;
    if (!stat || linux_host::HasEnded(stat->state)) return std::nullopt;
    return stat->startTime;
}

// The process that has the id now, read afresh; none when it is gone or has ended.
std::optional<ProcessEntry> CurrentProcess(pid_t pid) {
    const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) return std::nullopt;
    ProcPath path(pid);
    std::array<char, 2048> text;
    const auto statText = linux_host::ReadSmallFile(proc.get(), path.relative("stat"), text);
    const auto stat = statText ? linux_host::ParseProcStat(*statText) : std::nullopt;
    if (!stat || linux_host::HasEnded(stat->state)) return std::nullopt;
    const linux_host::RunningProcess process{stat->comm, linux_host::IsKernelThread(*stat), stat->startTime, true, 0, {}};
    return NameProcess(proc.get(), pid, process, [] { return std::optional<linux_host::RunningProcess>(); });
}

// Whether the process that has the entry's id now, read afresh, has the entry's start time
// and name. Through a pidfd opened from that id only its process can be signalled, so
// reading through the id is sound: if that process has ended, no signal reaches anyone.
// Start times are counted in clock ticks; the name tells apart a process that replaced its
// program (exec).
bool StillRunsAsSeen(const ProcessEntry& entry) {
    const auto now = CurrentProcess(static_cast<pid_t>(entry.th32ProcessID));
    return now && now->startTime == entry.startTime && now->szExeFile == entry.szExeFile;
}

// Whether the process behind `pidfd`, opened from the entry's id, is the one the snapshot
// saw: the same identity (where the kernel gives one), which tells apart a newcomer of the
// same tick, and StillRunsAsSeen.
bool IsTheOneSeen(const ProcessEntry& entry, int pidfd) {
    if (entry.identity != 0 && linux_host::PidfdIdentity(pidfd) != entry.identity) return false;
    return StillRunsAsSeen(entry);
}

// Reaps the child behind `pidfd` if it has ended; true when nothing is left to wait for.
bool TryReap(int pidfd) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) == 0) {
            return info.si_pid != 0;
        }
        if (errno != EINTR) return true;  // ECHILD: already reaped
    }
}

// Reaps the children whose handles were closed before they ended, so that none of them
// is left a zombie. One thread, started at the first such child, waits for all of them.
// It is never destroyed: it must outlive every handle, including those of static objects.
class Reaper {
public:
    static Reaper& Instance() {
        static Reaper* const reaper = new Reaper;
        return *reaper;
    }

    void Adopt(UniqueFd pidfd) {
        if (TryReap(pidfd.get())) return;
        const std::lock_guard lock(mutex_);
        children_.push_back(std::move(pidfd));
        Start();
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    }

private:
    Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // Called with the lock held. Should no thread start, the children stay listed and the
    // next adoption tries again.
    void Start() {
        if (running_) return;
        try {
            std::thread([this] { Run(); }).detach();
            running_ = true;
        } catch (const std::system_error&) {
        }
    }

    void Run() {
        std::vector<pollfd> watched;
        for (;;) {
            watched.assign(1, pollfd{wake_.get(), POLLIN, 0});
            {
                const std::lock_guard lock(mutex_);
                for (const auto& child : children_) watched.push_back({child.get(), POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;  // EINTR
            std::uint64_t count = 0;
            [[maybe_unused]] const auto taken = ::read(wake_.get(), &count, sizeof count);
            const std::lock_guard lock(mutex_);
            // Only this thread removes children, so watched[i + 1] is still children_[i].
            for (std::size_t i = watched.size() - 1; i > 0; --i) {
                if (watched[i].revents != 0 && TryReap(watched[i].fd)) {
                    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i - 1));
                }
            }
        }
    }

    std::mutex mutex_;
    std::vector<UniqueFd> children_;
    UniqueFd wake_;
    bool running_ = false;
};

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
    SpawnSetup() {
        ::posix_spawnattr_init(&attributes);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

// Starts `program` with no arguments in a session of its own (so that it outlives the
// terminal of its starter), with a clean signal state, stdin from /dev/null and no
// descriptor of ours beyond stdout and stderr.
std::optional<pid_t> Spawn(const std::string& program) {
    SpawnSetup setup;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                          POSIX_SPAWN_SETSIGDEF) != 0 ||
        ::posix_spawnattr_setsigmask(&setup.attributes, &none) != 0 ||
        ::posix_spawnattr_setsigdefault(&setup.attributes, &all) != 0 ||
        ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1) != 0) {
        return std::nullopt;
    }
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv, environ) != 0) {
        return std::nullopt;
    }
    return pid;
}

// A child that cannot be handed out is ended and reaped at once.
void Discard(pid_t pid) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ProcessImpl::~ProcessImpl() {
    if (child && !reaped && pidfd) Reaper::Instance().Adopt(std::move(pidfd));
}

template class Handle<ProcessImpl>;

std::optional<Snapshot> CreateToolhelp32Snapshot() { return TakeSnapshot(nullptr); }

std::optional<Snapshot> CreateToolhelp32Snapshot(std::span<const std::u16string> names) {
    const linux_host::NameFilter filter(names);
    return TakeSnapshot(&filter);
}

bool Process32First(Snapshot& snapshot, ProcessEntry& entry) {
    snapshot.impl().next = 0;
    return Process32Next(snapshot, entry);
}

bool Process32Next(Snapshot& snapshot, ProcessEntry& entry) {
    auto& impl = snapshot.impl();
    if (impl.next >= impl.entries.size()) return false;
    entry = impl.entries[impl.next++];
    return true;
}

std::optional<ProcessHandle> OpenProcess(const ProcessEntry& entry) {
    if (!IsProcessId(entry.th32ProcessID)) return std::nullopt;
    UniqueFd pidfd(::pidfd_open(static_cast<pid_t>(entry.th32ProcessID), 0));
    if (!pidfd || !IsTheOneSeen(entry, pidfd.get())) return std::nullopt;
    // The handle carries every right; a process this one may not signal cannot be opened.
    if (::pidfd_send_signal(pidfd.get(), 0, nullptr, 0) != 0) return std::nullopt;
    return ProcessHandle(std::make_unique<ProcessHandle::Impl>(std::move(pidfd), entry));
}

bool MaySignal(const ProcessEntry& entry) {
    if (!IsProcessId(entry.th32ProcessID)) return false;
    // An id that no process has any more is no refusal: opening it fails later.
    return ::kill(static_cast<pid_t>(entry.th32ProcessID), 0) == 0 || errno != EPERM;
}

// Read through the process's /proc folder, which stays its own once opened: a process that
// took the id later has another start time.
bool RunsDeviceProgram(const ProcessEntry& entry, std::u16string_view devicePath) {
    const auto path = linux_host::HostPath(devicePath);
    struct stat program {};
    if (!IsProcessId(entry.th32ProcessID) || !path || ::stat(path->c_str(), &program) != 0) return false;
    ProcPath procPath(static_cast<pid_t>(entry.th32ProcessID));
    const UniqueFd folder(::open(procPath.absolute(""), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat running {};
    return folder && ::fstatat(folder.get(), "exe", &running, 0) == 0 && SameFile(running, program) &&
           linux_host::RunsOnThisDevice(folder.get()) && StartTimeOf(folder.get()) == entry.startTime;
}

// The exit code cannot travel with SIGKILL; nothing in the system reads it. An opened
// process may have replaced its program since it was opened, so that is checked once more;
// its identity was checked at opening and a pidfd never changes its process.
bool TerminateProcess(ProcessHandle& process, std::uint32_t /*exitCode*/) {
    const auto& impl = process.impl();
    if (impl.entry && !StillRunsAsSeen(*impl.entry)) return false;
    return ::pidfd_send_signal(impl.pidfd.get(), SIGKILL, nullptr, 0) == 0;
}

std::optional<ProcessInformation> CreateProcess(std::u16string_view applicationName) {
    const auto path = linux_host::HostPath(applicationName);
    if (!path) return std::nullopt;
    const auto pid = Spawn(path->string());
    if (!pid) return std::nullopt;
    // The child is not reaped yet, so its id cannot have passed to another process.
    UniqueFd pidfd(::pidfd_open(*pid, 0));
    if (!pidfd) {
        Discard(*pid);
        return std::nullopt;
    }
    return ProcessInformation{
        ProcessHandle(std::make_unique<ProcessHandle::Impl>(std::move(pidfd), true)),
        ThreadHandle(std::make_unique<ThreadHandle::Impl>()), static_cast<std::uint32_t>(*pid)};
}

void WaitForSingleObject(ProcessHandle& process) {
    auto& impl = process.impl();
    if (impl.child) {
        while (!impl.reaped) {
            siginfo_t info{};
            impl.reaped = ::waitid(P_PIDFD, static_cast<id_t>(impl.pidfd.get()), &info, WEXITED) == 0 ||
                          errno != EINTR;
        }
        return;
    }
    pollfd ended{impl.pidfd.get(), POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace platform
