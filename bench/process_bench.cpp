// The process table as the programs read it: one snapshot and walk of the live table, the
// dialog's once-a-second service test, the exceptions-list check of every cleaning cycle,
// and the watcher's pass.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "store/processes.h"

namespace {

void BM_SnapshotWalk(benchmark::State& state) {
    std::size_t processes = 0;
    for (auto _ : state) {
        processes = 0;
        auto snapshot = platform::CreateToolhelp32Snapshot();
        platform::ProcessEntry entry;
        for (bool more = snapshot && platform::Process32First(*snapshot, entry); more;
             more = platform::Process32Next(*snapshot, entry)) {
            benchmark::DoNotOptimize(entry.szExeFile.data());
            ++processes;
        }
    }
    state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_SnapshotWalk)->Unit(benchmark::kMicrosecond);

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
    const auto list = AbsentNames(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(store::AnyListedRunning(list));
}
BENCHMARK(BM_AnyListedRunning)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The watcher's pass over a list of programs that do not run, as the watcher makes it (one
// snapshot for the pass) and with a snapshot of its own for every entry, for comparison.
void BM_WatchPass(benchmark::State& state) {
    const auto list = AbsentNames(state.range(0));
    for (auto _ : state) {
        store::PassSnapshot pass;
        for (const auto& name : list) benchmark::DoNotOptimize(store::CloseIfBackground(pass, name));
    }
}
BENCHMARK(BM_WatchPass)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_WatchPassSnapshotPerEntry(benchmark::State& state) {
    const auto list = AbsentNames(state.range(0));
    for (auto _ : state) {
        for (const auto& name : list) {
            store::PassSnapshot own;
            benchmark::DoNotOptimize(store::CloseIfBackground(own, name));
        }
    }
}
BENCHMARK(BM_WatchPassSnapshotPerEntry)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
