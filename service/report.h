// The service's log lines: what it did, in English, one line each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/cycle.h"

namespace service {

std::u16string StartLine(std::u16string_view device, std::int32_t seconds, std::size_t exceptions,
                         std::uint32_t watched);
std::u16string RejectedPeriodLine(std::int32_t seconds);
// A cycle that ran its tool, or one whose tool could not be started.
std::u16string CycleLine(const Cleaning& cleaning);
std::u16string TerminatedLine(std::u16string_view name, std::uint32_t pid);

}  // namespace service
