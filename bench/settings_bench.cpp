// The settings store on the real registry: what one ReadSetting and one durable
// WriteSetting cost. The service writes two figures every cycle and the configuration
// program reads them every 1050 ms, so both must stay far below a millisecond or so.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_device.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "store/settings.h"

namespace {

const vorlane_bench::BenchDevice device;

void BM_ReadSetting(benchmark::State& state) {
    store::WriteSetting(store::kSettingsKey, store::kTimeValue, u"15");
    for (auto _ : state) {
        benchmark::DoNotOptimize(store::ReadSetting(store::kSettingsKey, store::kTimeValue));
    }
}
BENCHMARK(BM_ReadSetting);

// Every write is committed and synced before WriteSetting returns.
void BM_WriteSettingDurable(benchmark::State& state) {
    std::int32_t figure = 0;
    for (auto _ : state) {
        store::WriteSetting(store::kMemoryKey, store::kMemoryBeforeValue, platform::Itow(++figure));
    }
}
BENCHMARK(BM_WriteSettingDurable)->UseRealTime();

// What the configuration program's exceptions page reads when it opens: a list of 20.
void BM_ReadListOf20(benchmark::State& state) {
    const std::u16string key = std::u16string(store::kExceptionsKey) + u"Bench";
    for (std::uint32_t n = 0; n < 20; ++n) store::AddListEntry(key, n, u"Program" + platform::Itow(static_cast<std::int32_t>(n)) + u".exe");
    for (auto _ : state) benchmark::DoNotOptimize(store::ReadListAscending(key));
}
BENCHMARK(BM_ReadListOf20);

// Hostile lists: an "Index" far beyond one stored entry of the same number, and the most
// absent entries a list may hold. Each read must stay within a few milliseconds.
void BM_ReadHostileList(benchmark::State& state) {
    const std::u16string index = platform::Itow(static_cast<std::int32_t>(state.range(0)));
    const std::u16string key = std::u16string(store::kWatchKey) + u"Hostile" + index;
    store::WriteSetting(key, store::kIndexValue, index);
    store::WriteSetting(key, state.range(0) > 1 + store::kMostAbsentEntries ? index : u"1", u"x.exe");
    for (auto _ : state) benchmark::DoNotOptimize(store::ReadListDescending(key));
}
BENCHMARK(BM_ReadHostileList)
    ->Arg(1 + store::kMostAbsentEntries)
    ->Arg(3000000)
    ->Arg(2147483647)
    ->Unit(benchmark::kMillisecond);

// A list page's Delete of the first entry of a long list: the shift of every later entry,
// the removal of the old last value and "Index", in one transaction. Each run deletes the
// first of what the last one left. bench/list_delete.sh times it as a whole process, beside
// the same statements in the sqlite3 shell.
void BM_DeleteFirstOfLongList(benchmark::State& state) {
    const std::u16string key = std::u16string(store::kExceptionsKey) + u"Long";
    auto count = static_cast<std::uint32_t>(state.range(0));
    {
        auto transaction = platform::RegBeginTransaction();
        for (std::uint32_t n = 0; n < count; ++n) {
            store::WriteSetting(key, platform::Itow(static_cast<std::int32_t>(n + 1)), u"Program.exe");
        }
        store::WriteSetting(key, store::kIndexValue, platform::Itow(static_cast<std::int32_t>(count)));
        if (!transaction || !transaction->Commit()) state.SkipWithError("the list could not be stored");
    }
    for (auto _ : state) {
        if (!store::DeleteListEntry(key, count--, 0)) state.SkipWithError("the Delete was not stored");
    }
}
BENCHMARK(BM_DeleteFirstOfLongList)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
