// The process table as the programs read it: listing /proc alone (the floor of every walk),
// one full snapshot and walk, the dialog's once-a-second service test, the exceptions-list
// check of every cleaning cycle, and the watcher's pass. The walks are timed warm, in a
// tight loop, and as the watcher meets the table: cold, once every 10 seconds (the CPU
// time of the call alone, the sleep left out).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "store/processes.h"

namespace {

constexpr auto kWatcherInterval = std::chrono::seconds(10);
constexpr int kColdPasses = 4;

double ThreadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `call` once per iteration; cold: after the watcher's interval, and timed by the
// thread's CPU time. A first call, untimed, meets every process of the table, as the
// watcher's passes before have.
template <typename Call>
void Run(benchmark::State& state, bool cold, Call call) {
    if (cold) call();
    for (auto _ : state) {
        if (!cold) {
            call();
            continue;
        }
        std::this_thread::sleep_for(kWatcherInterval);
        const double start = ThreadCpuSeconds();
        call();
        state.SetIterationTime(ThreadCpuSeconds() - start);
    }
}

std::size_t ProcessesInTable() {
    std::size_t count = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* item = ::readdir(proc)) count += item->d_name[0] >= '1' && item->d_name[0] <= '9';
        ::closedir(proc);
    }
    return count;
}

void Count(benchmark::State& state) { state.counters["processes"] = static_cast<double>(ProcessesInTable()); }

// What any walk pays at least: the ids of /proc, read and parsed.
void BM_ListProc(benchmark::State& state) {
    Run(state, state.range(0) != 0, [] { benchmark::DoNotOptimize(ProcessesInTable()); });
    Count(state);
}

void BM_SnapshotWalk(benchmark::State& state) {
    Run(state, state.range(0) != 0, [] {
        auto snapshot = platform::CreateToolhelp32Snapshot();
        platform::ProcessEntry entry;
        for (bool more = snapshot && platform::Process32First(*snapshot, entry); more;
             more = platform::Process32Next(*snapshot, entry)) {
            benchmark::DoNotOptimize(entry.szExeFile.data());
        }
    });
    Count(state);
}

// The service test of the dialog's tick, which reads only the processes whose short name
// can be the service's: beside BM_SnapshotWalk, what the tick saves. Its device is a
// fresh one unless VORLANE_DEVICE_ROOT names one.
void BM_ServiceTest(benchmark::State& state) {
    if (::getenv("VORLANE_DEVICE_ROOT") == nullptr) {
        std::string root = (std::filesystem::temp_directory_path() / "vorlane-bench-XXXXXX").string();
        if (::mkdtemp(root.data()) == nullptr) {
            state.SkipWithError("no device");
            return;
        }
        std::filesystem::create_directory(std::filesystem::path(root) / "Windows");
        ::setenv("VORLANE_DEVICE_ROOT", root.c_str(), 1);
    }
    for (auto _ : state) benchmark::DoNotOptimize(store::IsServiceRunning());
}
BENCHMARK(BM_ServiceTest)->Unit(benchmark::kMicrosecond);

// Names that no process has: every entry walks the whole table.
std::vector<std::u16string> AbsentNames(std::int64_t count) {
    std::vector<std::u16string> list;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        list.push_back(u"absent" + std::u16string(number.begin(), number.end()) + u".exe");
    }
    return list;
}

void BM_AnyListedRunning(benchmark::State& state) {
    const auto list = AbsentNames(state.range(1));
    Run(state, state.range(0) != 0, [&] { benchmark::DoNotOptimize(store::AnyListedRunning(list)); });
    Count(state);
}

// The watcher's pass over a list of programs that do not run: one snapshot for the pass.
void BM_WatchPass(benchmark::State& state) {
    const auto list = AbsentNames(state.range(1));
    Run(state, state.range(0) != 0, [&] {
        store::PassSnapshot pass(list);
        for (const auto& name : list) benchmark::DoNotOptimize(store::CloseIfBackground(pass, name));
    });
    Count(state);
}

void Warm(benchmark::internal::Benchmark* b) { b->ArgName("cold")->Arg(0)->Unit(benchmark::kMicrosecond); }
void Cold(benchmark::internal::Benchmark* b) {
    b->ArgName("cold")->Arg(1)->Iterations(kColdPasses)->UseManualTime()->Unit(benchmark::kMicrosecond);
}
void WarmEntries(benchmark::internal::Benchmark* b) {
    b->ArgNames({"cold", "entries"})->Args({0, 5})->Args({0, 50})->Unit(benchmark::kMicrosecond);
}
void ColdEntries(benchmark::internal::Benchmark* b) {
    b->ArgNames({"cold", "entries"})->Args({1, 5})->Args({1, 50})->Iterations(kColdPasses)->UseManualTime()->Unit(
        benchmark::kMicrosecond);
}

BENCHMARK(BM_ListProc)->Apply(Warm);
BENCHMARK(BM_SnapshotWalk)->Apply(Warm);
BENCHMARK(BM_AnyListedRunning)->ArgNames({"cold", "entries"})->Args({0, 1})->Args({0, 10})->Args({0, 100})->Unit(
    benchmark::kMicrosecond);
BENCHMARK(BM_WatchPass)->Apply(WarmEntries);
BENCHMARK(BM_ListProc)->Apply(Cold);
BENCHMARK(BM_SnapshotWalk)->Apply(Cold);
BENCHMARK(BM_WatchPass)->Apply(ColdEntries);

}  // namespace
