// The tick that keeps the dialog current: a thread that posts the tick message to the
// dialog about once a second.
#pragma once

#include <cstdint>

namespace config {

inline constexpr std::uint32_t kTickIntervalMs = 1050;

// The number of the registered message "RWM_MY_MESSAGE_1", registered when the program starts.
extern const std::uint32_t tickMessage;

// The tick thread: finds the dialog by its caption and posts it the tick, for ever.
void RunTicks();

}  // namespace config
