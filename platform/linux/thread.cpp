#include "platform/thread.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <future>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// Nice values for the device's levels 0 (time critical) .. 7 (idle); 3 is normal.
constexpr std::array<int, 8> kNiceOfLevel = {-20, -10, -5, 0, 5, 10, 15, 19};

constexpr long kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

std::optional<ThreadId> CreateThread(std::function<void()> procedure) {
    // The new thread names its kernel id before it runs the procedure, so that the id is
    // known (and its priority can be set) as soon as this returns.
    std::promise<pid_t> started;
    auto tid = started.get_future();
    try {
        std::thread([started = std::move(started), procedure = std::move(procedure)]() mutable {
            started.set_value(::gettid());
            procedure();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return ThreadId{static_cast<std::uint64_t>(tid.get())};
}

bool SetThreadPriority(ThreadId thread, int priority) {
    if (priority < 0 || priority >= static_cast<int>(kNiceOfLevel.size())) return false;
    const auto tid = static_cast<pid_t>(thread.value);
    // Only a thread of this process: an id left by a thread that has ended may since have
    // passed to another program.
    if (tid <= 0 || ::tgkill(::getpid(), tid, 0) != 0) return false;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNiceOfLevel[priority]) == 0;
}

void Sleep(std::uint32_t milliseconds) {
    if (milliseconds == 0) {
        ::sched_yield();  // as on the device: give up the rest of the time slice
        return;
    }
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
    if (deadline.tv_nsec >= kNanosecondsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosecondsPerSecond;
    }
    // An absolute deadline: a signal that interrupts the sleep does not shorten it.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

std::uint64_t GetTickCount64() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

}  // namespace platform
