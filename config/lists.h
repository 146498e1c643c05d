// The two stored application lists as the list pages show them, and the processes view.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dialog.h"

namespace config {

// The program's copies of the stored lists' "Index", read once when the dialog starts.
extern std::uint32_t exceptionsCount;
extern std::uint32_t watchCount;

// A list's stored "Index" as a count: a negative number is an empty list.
std::uint32_t StoredCount(std::u16string_view subkey);

// The view's rows := the stored entries from "1" on, one text-only row each.
void FillList(platform::ListView& view, std::u16string_view subkey);

// The view's rows := one text-only row per running process, in the table's order; none when
// the table cannot be read.
void RefreshProcesses(platform::ListView& view);

}  // namespace config
