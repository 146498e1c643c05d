// The header taps of the sortable list views (exceptions, processes, watch).
#pragma once

#include <cstdint>

#include "platform/dialog.h"

namespace config {

// Sorts the view's rows by the tapped column's text as the user's language orders it:
// descending at the program's first tap, then ascending and descending in turn, one
// direction for all sortable views together. Only the screen order changes: every row keeps
// its text and its item data. Answers the notification with 0.
std::intptr_t SortByColumn(platform::ListView& view, const platform::Notification& tap);

}  // namespace config
