// The cleaning cycle: record the free memory, run one release tool, record it again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"

namespace service {

inline constexpr std::u16string_view kSqueezeToolPath = u"\\Windows\\Drowsel.exe";
inline constexpr std::u16string_view kPageoutToolPath = u"\\Windows\\Hibernate.exe";

inline constexpr std::u16string_view kToolMissingText =
    u"Ошибка!!!Файл Windows\\Hebernate.exe не найден.Программа завершена.";
inline constexpr std::u16string_view kToolMissingCaption = u"Ошибка! - Vorlane";

// Free physical memory in KB, estimated from the total and the load: it moves in steps
// of 1 % of the total.
std::int32_t MemoryFigure(const platform::MemoryStatus& status);

// One cycle without its sleep: the figure as "MemoryTotal", the squeeze tool while a
// program of the exceptions list runs (else the page-out tool) started and waited for,
// the figure as "MemoryTotalWas". False when the tool could not be started.
bool CleanOnce(const std::vector<std::u16string>& exceptions);

}  // namespace service
