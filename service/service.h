// The cleaning service: start-up, then the endless cleaning cycle.
#pragma once

#include <chrono>
#include <cstdint>

namespace service {

// The ends of the service by itself, as its exit status. A rejected period has a status of
// its own (EX_CONFIG of sysexits), so that no stored value can end the service with what
// reads as success.
inline constexpr int kRejectedPeriodStatus = 78;
inline constexpr int kToolNotStartedStatus = 1;
// The registry was held by another program for longer than kRegistryWait (EX_TEMPFAIL), or
// this user may not read or write it (EX_NOPERM), while the service read its settings.
inline constexpr int kRegistryBusyStatus = 75;
inline constexpr int kRegistryDeniedStatus = 77;

// The longest that one read or write of the service waits for a registry that another
// program holds.
inline constexpr std::chrono::seconds kRegistryWait{30};

// Runs until the process is terminated. Returns kRejectedPeriodStatus when the period read
// is not valid, kToolNotStartedStatus after a release tool could not be started, and
// kRegistryBusyStatus or kRegistryDeniedStatus when the settings could not be read.
int ServiceMain();

}  // namespace service
