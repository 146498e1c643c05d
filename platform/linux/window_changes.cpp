/*
 * Keeps one process-wide count under a mutex, so that a waiter who read it before looking misses
 * no change told since.
 */
#include "platform/linux/window_changes.h"

#include <condition_variable>
#include <mutex>

namespace platform::linux_host::window_changes {

namespace {

struct Changes {
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t count = 0;
};

Changes& TheChanges() {
    // Never freed: the display's reader thread may tell of changes until the process ends.
    static Changes* const changes = new Changes;
    return *changes;
}

}  // namespace

std::uint64_t Count() {
    Changes& c = TheChanges();
    const std::lock_guard lock(c.lock);
    return c.count;
}

void Tell() {
    Changes& c = TheChanges();
    {
        const std::lock_guard lock(c.lock);
        ++c.count;
    }
    // Outside the lock, so that a woken waiter can take it at once.
    c.changed.notify_all();
}

bool WaitPast(std::uint64_t seen, Deadline deadline) {
    Changes& c = TheChanges();
    std::unique_lock lock(c.lock);
    // Tested before blocking and after each wake-up, so a count that has already moved returns
    // immediately and a spurious wake-up does not.
    const auto moved = [&] { return c.count != seen; };
    if (!deadline) {
        c.changed.wait(lock, moved);
        return true;
    }
    return c.changed.wait_until(lock, *deadline, moved);
}

}  // namespace platform::linux_host::window_changes
