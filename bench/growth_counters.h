// Counters that show how a benchmark over n items grows: the time per item and per n log n.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>

namespace vorlane_bench {

inline void CountGrowth(benchmark::State& state) {
    const double n = static_cast<double>(state.range(0));
    state.SetComplexityN(state.range(0));
    const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["ns_per_name"] = benchmark::Counter(n, perItem);
    state.counters["ns_per_n_log_n"] = benchmark::Counter(n * std::log2(n), perItem);
}

}  // namespace vorlane_bench
