// The settings store on the real registry: what one ReadSetting and one durable
// WriteSetting cost. The service writes two figures every cycle and the configuration
// program reads them every 1050 ms, so both must stay far below a millisecond or so. The
// anchor: the same statements on the same database through the sqlite3 shell, the tool a
// user would reach for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
// --- The anchor: the sqlite3 shell ---------------------------------------------------------

// The registry's stored form of a name: UTF-16LE bytes, as an SQL blob literal. The names
// here are ASCII; `fold` lowers them as the registry folds keys' paths and values' names.
std::string Blob(std::u16string_view text, bool fold, bool terminated = false) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string blob = "X'";
    auto append = [&](char16_t c) {
        for (const unsigned byte : {c & 0xFFu, (c >> 8) & 0xFFu}) {
            blob += kHex[byte >> 4];
            blob += kHex[byte & 0xF];
        }
    };
    for (char16_t c : text) append(fold && c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    if (terminated) append(0);
    return blob + "'";
}

// The wall time of the sqlite3 shell running the statements of `script` on the registry.
double ShellSeconds(const std::string& script) {
    const auto file = device.Root() / "script.sql";
    std::ofstream(file) << script;
    const std::string command = "sqlite3 -batch '" + device.Registry().string() + "' < '" + file.string() + "' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The registry's connection settings, which the shell's session takes first.
constexpr const char* kSession = "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-128;\n";

// Runs `count` groups (the statements of one call, group(i) the i-th) in one shell, per
// benchmark iteration; each iteration's time is the shell's, less that of the shell with
// no group (its start), over `count`.
template <typename Group>
void RunInShell(benchmark::State& state, Group group, int count) {
    std::string script = kSession;
    for (int i = 0; i < count; ++i) script += group(i);
    const double start = ShellSeconds(kSession);
    for (auto _ : state) {
        const double seconds = ShellSeconds(script);
        if (seconds < 0 || start < 0) {
            state.SkipWithError("the sqlite3 shell failed");
            return;
        }
        state.SetIterationTime((seconds - start) / count);
    }
}

// What ReadSetting asks of the database: the key by its folded path, then the value's size
// and the value.
void BM_ReadSettingInShell(benchmark::State& state) {
    store::WriteSetting(store::kSettingsKey, store::kTimeValue, u"15");
    const std::string key = "(SELECT id FROM keys WHERE path = " + Blob(store::kSettingsKey, true) + ")";
    const std::string value = " WHERE key = " + key + " AND fold = " + Blob(store::kTimeValue, true) + ";\n";
    const std::string group = "SELECT id FROM keys WHERE path = " + Blob(store::kSettingsKey, true) + ";\n" +
                              "SELECT length(data) FROM vals" + value + "SELECT type, data FROM vals" + value;
    RunInShell(state, [&](int) { return group; }, 2000);
}
BENCHMARK(BM_ReadSettingInShell)->UseManualTime()->Iterations(3);

// What a durable WriteSetting asks of it: the key, then the value set in a transaction of
// its own, committed and synced.
void BM_WriteSettingDurableInShell(benchmark::State& state) {
    store::WriteSetting(store::kMemoryKey, store::kMemoryBeforeValue, u"0");
    const std::string path = Blob(store::kMemoryKey, true);
    // A new figure every time, as the service writes: the same bytes again would write nothing.
    const auto group = [&](int figure) {
        return "SELECT id FROM keys WHERE path = " + path + ";\nBEGIN IMMEDIATE;\n" +
               "INSERT INTO vals(key, fold, name, type, data) VALUES((SELECT id FROM keys WHERE path = " + path +
               "), " + Blob(store::kMemoryBeforeValue, true) + ", " + Blob(store::kMemoryBeforeValue, false) + ", 1, " +
               Blob(platform::Itow(figure + 1), false, true) +
               ") ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data;\nCOMMIT;\n";
    };
    RunInShell(state, group, 200);
}
BENCHMARK(BM_WriteSettingDurableInShell)->UseManualTime()->Iterations(3);

}  // namespace
