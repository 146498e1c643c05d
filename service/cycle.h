// The cleaning cycle: record the free memory, run one release tool, record it again.
#pragma once

#include <cstdint>
#include <optional>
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

// What one cycle did.
struct Cleaning {
    std::u16string_view tool;
    std::int32_t before = 0;
    std::optional<std::int32_t> after;  // none: the tool could not be started
};

// One cycle without its sleep: the figure as "MemoryTotal", the squeeze tool while a
// program of the exceptions list runs (else the page-out tool) started and waited for,
// the figure as "MemoryTotalWas".
Cleaning CleanOnce(const std::vector<std::u16string>& exceptions);

}  // namespace service
