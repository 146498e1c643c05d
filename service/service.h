// The cleaning service: start-up, then the endless cleaning cycle.
#pragma once

#include <cstdint>

namespace service {

// Periods the service accepts, in seconds.
inline constexpr std::int32_t kMinPeriodSeconds = 10;
inline constexpr std::int32_t kMaxPeriodSeconds = 5399;

bool IsValidPeriod(std::int32_t seconds);

// Runs until the process is terminated. Returns the period read when it is not valid,
// and 1 after a release tool could not be started.
int ServiceMain();

}  // namespace service
