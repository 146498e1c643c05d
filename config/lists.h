// The two stored application lists as the list pages show them, and the processes view.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dialog.h"
#include "platform/window.h"

namespace config {

// The program's copies of the stored lists' "Index", read once when the dialog starts.
extern std::uint32_t exceptionsCount;
extern std::uint32_t watchCount;

// A stored list and the view that shows it. Each row of `target` carries, as its item data,
// the position (from 0) of the stored entry it shows, so that the rows may be put in any
// order on screen and Delete still removes the entry the row shows.
struct ListPage {
    platform::ListView& source;  // Add takes its selected row's text
    platform::ListView& target;
    std::u16string_view subkey;
    std::uint32_t& count;
    std::uint32_t emptyNameBox;  // the type of the box refusing to add no name
};

// The list editor's parameters on the Exceptions page and on the Processes page.
ListPage ExceptionsPage(platform::ListView& allApps, platform::ListView& exceptions);
ListPage ProcessesPage(platform::ListView& processes, platform::ListView& watch);

// The view's rows := the stored entries from "1" on, one text-only row each.
void FillList(platform::ListView& view, std::u16string_view subkey);

// Appends the source's selected name to the view and to the stored list, unless no row is
// selected or the view already shows the name (letter case counting); the boxes that
// refuse are owned by `owner`.
void AddEntry(const ListPage& page, std::optional<platform::WindowId> owner);

// Removes the view's first selected row and the stored entry it shows; the later entries
// move down one.
void DeleteEntry(const ListPage& page, std::optional<platform::WindowId> owner);

// The view's rows := one text-only row per running process, in the table's order.
void RefreshProcesses(platform::ListView& view);

}  // namespace config
