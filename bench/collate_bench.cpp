// lstrcmpW on Linux (ICU's collator), as a header tap uses it: one sort of a view's texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/collate.h"
#include "platform/text.h"

namespace {

// Executable names of mixed case in no order, the same ones in every run.
std::vector<std::u16string> Names(std::size_t count) {
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < count; ++i) {
        const std::u16string stem = i % 2 == 0 ? u"Program" : u"program";
        names.push_back(stem + platform::Itow(static_cast<std::int32_t>(i)) + (i % 3 == 0 ? u".EXE" : u".exe"));
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    return names;
}

void BM_SortByCollation(benchmark::State& state) {
    const auto names = Names(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto texts = names;
        std::stable_sort(texts.begin(), texts.end(),
                         [](const std::u16string& a, const std::u16string& b) { return platform::lstrcmpW(a, b) < 0; });
        benchmark::DoNotOptimize(texts.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SortByCollation)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
