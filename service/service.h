// The cleaning service: start-up, then the endless cleaning cycle.
#pragma once

#include <cstdint>

namespace service {

// Periods the service accepts, in seconds.
inline constexpr std::int32_t kMinPeriodSeconds = 10;
inline constexpr std::int32_t kMaxPeriodSeconds = 5399;

bool IsValidPeriod(std::int32_t seconds);

// The ends of the service by itself, as its exit status. A rejected period has a status of
// its own (EX_CONFIG of sysexits), so that no stored value can end the service with what
// reads as success.
inline constexpr int kRejectedPeriodStatus = 78;
inline constexpr int kToolNotStartedStatus = 1;

// Runs until the process is terminated. Returns kRejectedPeriodStatus when the period read
// is not valid, and kToolNotStartedStatus after a release tool could not be started.
int ServiceMain();

}  // namespace service
