// Set up before the service's main() runs. Its three threads allocate little and seldom,
// so one allocation arena serves them all: each further arena would hold resident pages
// of its own for the life of the process. And the process-table walks keep files open per
// process, up to a share of the descriptor limit, so the service takes the limit it may.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>

namespace {

// Enough for two files per process of a very full table; more would only sit unused.
constexpr rlim_t kMostDescriptors = 65536;

[[gnu::constructor]] void StartService() {
    ::mallopt(M_ARENA_MAX, 1);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = std::min(limit.rlim_max, kMostDescriptors);  // RLIM_INFINITY is the largest
    if (wanted <= limit.rlim_cur) return;
    limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
