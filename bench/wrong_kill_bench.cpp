// Trials of the open-and-terminate path against a process that stops being the one the
// snapshot saw: its id passes to another process, or it replaces its program (exec) while
// it is being opened and signalled. Every trial counts the processes killed that the
// snapshot never saw ("wrong_kills"), which must stay 0. As root (the next process id is
// steered through ns_last_pid); otherwise the trials are skipped.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// Copies of a host program under names of their own, in a folder removed at the end.
class Programs {
public:
    Programs() : folder_(fs::temp_directory_path() / ("vorlane-trial-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
    }
    ~Programs() { fs::remove_all(folder_); }
    Programs(const Programs&) = delete;
    Programs& operator=(const Programs&) = delete;

    std::string Copy(const fs::path& host, const std::string& name) const {
        fs::copy_file(host, folder_ / name, fs::copy_options::overwrite_existing);
        return (folder_ / name).string();
    }
    std::string Script(const std::string& name, const std::string& body) const {
        { std::ofstream(folder_ / name) << "#!/bin/sh\n" << body << "\n"; }
        fs::permissions(folder_ / name, fs::perms::owner_all);
        return (folder_ / name).string();
    }

private:
    fs::path folder_;
};

// Starts `program` with one argument; returns once it runs that program.
pid_t Start(const std::string& program, const char* argument) {
    int execed[2];
    if (::pipe2(execed, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), argument, nullptr);
        ::_exit(127);
    }
    ::close(execed[1]);
    char byte = 0;
    while (::read(execed[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(execed[0]);
    return pid;
}

// True when the process was killed by SIGKILL, which only the platform sends here: the
// trials end their processes with SIGTERM.
bool Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::optional<platform::ProcessEntry> Entry(pid_t pid) {
    auto snapshot = platform::CreateToolhelp32Snapshot();
    platform::ProcessEntry entry;
    for (bool more = snapshot && platform::Process32First(*snapshot, entry); more;
         more = platform::Process32Next(*snapshot, entry)) {
        if (entry.th32ProcessID == static_cast<std::uint32_t>(pid)) return entry;
    }
    return std::nullopt;
}

bool SteerNextId(pid_t pid) {
    std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
    return static_cast<bool>(lastPid << (pid - 1) << std::flush);
}

// The watched process ends once the snapshot has seen it; its id goes at once to another
// process (of another program, or of the same program), almost always within the same
// clock tick, which start times are counted in. Then the snapshot's entry is opened and
// terminated, as the watcher does.
void ReusedIdTrial(benchmark::State& state, bool sameName) {
    if (::geteuid() != 0) {
        state.SkipWithError("needs root to choose the next process id");
        return;
    }
    const Programs programs;
    const std::string watched = programs.Copy("/bin/sleep", "Watched");
    const std::string newcomer = sameName ? watched : programs.Copy("/bin/sleep", "Unrelated");
    const auto seconds = std::chrono::seconds(state.range(0));
    std::size_t rounds = 0, reused = 0, sameTick = 0, wrongKills = 0;
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + seconds;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t old = Start(watched, "30");
            const auto seen = Entry(old);
            ::kill(old, SIGTERM);
            Reap(old);
            if (!seen || !SteerNextId(old)) continue;
            const pid_t later = Start(newcomer, "30");
            ++rounds;
            if (later == old) {
                ++reused;
                const auto now = Entry(later);
                sameTick += now && now->startTime == seen->startTime;
                if (auto process = platform::OpenProcess(*seen)) platform::TerminateProcess(*process, 0);
            }
            ::kill(later, SIGTERM);
            if (Reap(later)) ++wrongKills;
        }
    }
    state.counters["rounds"] = static_cast<double>(rounds);
    state.counters["id_reused"] = static_cast<double>(reused);
    state.counters["same_tick"] = static_cast<double>(sameTick);
    state.counters["wrong_kills"] = static_cast<double>(wrongKills);
}

void BM_ReusedIdOfAnotherProgram(benchmark::State& state) { ReusedIdTrial(state, false); }
void BM_ReusedIdOfTheSameProgram(benchmark::State& state) { ReusedIdTrial(state, true); }
BENCHMARK(BM_ReusedIdOfAnotherProgram)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ReusedIdOfTheSameProgram)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

// What a process that was told to replace its program had done when it ended.
struct Marks {
    bool execing = false;  // it was about to exec
    bool replaced = false;  // its new program ran
};

Marks ReadMarks(int fd) {
    Marks marks;
    char byte = 0;
    while (::read(fd, &byte, 1) == 1) {
        marks.execing = marks.execing || byte == 'E';
        marks.replaced = marks.replaced || byte == 'A';
    }
    return marks;
}

// The snapshot sees a process of this program, which is then told to replace its program
// with another; after a random delay (so that the exec falls before the open, between the
// open and the signal, or after both) the entry is opened and terminated. A kill after the
// new program ran is a wrong kill; one during the exec is counted apart.
void BM_ExecWhileOpened(benchmark::State& state) {
    const Programs programs;
    const std::string replacement = programs.Script("Replacement", "echo A >&3\nexec sleep 30");
    std::mt19937 random(42);
    std::uniform_int_distribution<int> delayUs(0, 2000);
    std::size_t killedBefore = 0, killedDuringExec = 0, wrongKills = 0, spared = 0;
    for (auto _ : state) {
        int go[2];
        int marks[2];
        if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe(marks) != 0) {
            state.SkipWithError("no pipes");
            return;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            char byte = 0;
            if (::read(go[0], &byte, 1) == 1 && ::dup2(marks[1], 3) == 3 && ::write(3, "E", 1) == 1) {
                ::execl(replacement.c_str(), replacement.c_str(), nullptr);
            }
            ::_exit(127);
        }
        ::close(marks[1]);
        ::close(go[0]);
        const auto seen = Entry(pid);
        [[maybe_unused]] const auto told = ::write(go[1], "x", 1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs(random));
        while (std::chrono::steady_clock::now() < until) {
        }
        if (seen) {
            if (auto process = platform::OpenProcess(*seen)) platform::TerminateProcess(*process, 0);
        }
        ::kill(pid, SIGTERM);
        const bool killed = Reap(pid);
        const Marks done = ReadMarks(marks[0]);
        ::close(marks[0]);
        ::close(go[1]);
        if (!killed) {
            ++spared;
        } else if (done.replaced) {
            ++wrongKills;
        } else if (done.execing) {
            ++killedDuringExec;
        } else {
            ++killedBefore;
        }
    }
    state.counters["killed_before_exec"] = static_cast<double>(killedBefore);
    state.counters["killed_during_exec"] = static_cast<double>(killedDuringExec);
    state.counters["spared"] = static_cast<double>(spared);
    state.counters["wrong_kills"] = static_cast<double>(wrongKills);
}
BENCHMARK(BM_ExecWhileOpened)->Iterations(197)->Unit(benchmark::kMillisecond);

}  // namespace
