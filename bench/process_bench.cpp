// The process table as the programs read it: one snapshot and walk of the live table, and
// the exceptions-list check of every cleaning cycle.
#include <benchmark/benchmark.h>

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

// Names that no process has: every entry walks the whole table.
void BM_AnyListedRunning(benchmark::State& state) {
    std::vector<std::u16string> list;
    for (int i = 0; i < state.range(0); ++i) {
        const std::string number = std::to_string(i);
        list.push_back(u"absent" + std::u16string(number.begin(), number.end()) + u".exe");
    }
    for (auto _ : state) benchmark::DoNotOptimize(store::AnyListedRunning(list));
}
BENCHMARK(BM_AnyListedRunning)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
