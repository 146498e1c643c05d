// A count of the changes that may have brought a window of some title: an own window made
// or renamed, a window of the display made, shown, framed or renamed, or the display's
// account of them lost. A wait for a title watches it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform::linux_host::window_changes {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

std::uint64_t Count();

// Counts one change and wakes every waiter.
void Tell();

// Blocks until the count has moved past `seen` (true) or the deadline has passed (false);
// none: no deadline.
bool WaitPast(std::uint64_t seen, Deadline deadline);

}  // namespace platform::linux_host::window_changes
