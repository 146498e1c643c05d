// The squeeze's held block on a 1 GiB device: what it costs to commit and give back, set
// against the plain way to make the same memory resident, memset over a fresh mapping.
//
// Reading the result: "ratio" is commit-and-free time over memset time, both measured in
// the same run on the same size. Below 1 the grant costs less than touching the memory by
// hand (the kernel fills the pages in one call instead of one fault per page); above 1 is
// the price of the platform's checks and of committing in steps. The squeeze of a larger
// device takes proportionally longer at the same ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>

#include "platform/memory.h"

namespace {

// Named before the first platform call: the bench squeezes a device, not the machine.
[[maybe_unused]] const bool bounded = ::setenv("VORLANE_DEVICE_MEMORY", "1G", 1) == 0;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The squeeze's first request: all that is free less four granules.
std::uint64_t HeldSize() {
    const std::uint64_t granule = platform::GetSystemInfo().dwAllocationGranularity;
    return platform::GlobalMemoryStatus().dwAvailPhys - 4 * granule;
}

double MemsetSeconds(std::size_t size) {
    const auto start = Clock::now();
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return 0;
    std::memset(block, 1, size);
    benchmark::ClobberMemory();
    ::munmap(block, size);
    return Since(start);
}

void BM_CommitAgainstMemset(benchmark::State& state) {
    double commitSeconds = 0;
    double memsetSeconds = 0;
    std::uint64_t size = 0;
    for (auto _ : state) {
        size = HeldSize();
        const auto start = Clock::now();
        void* block = platform::CommitAlloc(size);
        if (block == nullptr) {
            state.SkipWithError("the device refused the held block");
            return;
        }
        platform::CommitFree(block);
        const double seconds = Since(start);
        state.SetIterationTime(seconds);
        commitSeconds += seconds;
        memsetSeconds += MemsetSeconds(static_cast<std::size_t>(size));
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["MiB"] = static_cast<double>(size >> 20);
    state.counters["memset_ms"] = memsetSeconds * 1000 / runs;
    state.counters["ratio"] = memsetSeconds > 0 ? commitSeconds / memsetSeconds : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_CommitAgainstMemset)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

// One refused probe at the end of the squeeze: the checks alone, nothing mapped.
void BM_RefusedProbe(benchmark::State& state) {
    const std::uint64_t tooMuch = platform::GlobalMemoryStatus().dwTotalPhys + 1;
    for (auto _ : state) benchmark::DoNotOptimize(platform::CommitAlloc(tooMuch));
}
BENCHMARK(BM_RefusedProbe)->Unit(benchmark::kMicrosecond);

}  // namespace
