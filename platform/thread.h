// Threads, sleeps and the clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// The device's priority scale is 0..7 with 3 normal; 4 is below normal.
inline constexpr int THREAD_PRIORITY_NORMAL = 3;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = 4;

// A running thread. The system's worker threads never end, so the handle does not own
// the thread: dropping it leaves the thread running until the process ends.
struct ThreadId {
    std::uint64_t value = 0;
};

// Starts `procedure` on a new thread at once; none when no thread can be created.
std::optional<ThreadId> CreateThread(std::function<void()> procedure);

bool SetThreadPriority(ThreadId thread, int priority);

void Sleep(std::uint32_t milliseconds);

// Milliseconds on a monotonic clock.
std::uint64_t GetTickCount64();

}  // namespace platform
