// The two stored application lists as the list pages show them, and the processes view.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dialog.h"
#include "platform/window.h"
#include "store/settings.h"

namespace config {

// Which row of a view shows which stored entry. Each row carries, as its item data, an id
// that no other row of the view has had; `ids` holds them in the order of the stored
// entries. So the rows may stand in any order on screen, Delete still removes the entry the
// row shows, and no other row changes when an entry before it goes.
struct ListRows {
    std::vector<std::intptr_t> ids;
    std::intptr_t next = 0;
    // False while the store has not given the list (it was busy or denied at the start): the
    // view is empty and the list is read again before it is edited.
    bool known = false;
};
extern ListRows exceptionsRows;
extern ListRows watchRows;

// Every list view has one column, of this many pixels.
inline constexpr int kListColumnWidth = 220;

// The item images as the view's normal and then its small images; the view never destroys
// them.
void SetListImages(platform::ListView& view, const platform::ImageList& images);

// A stored list and the view that shows it. The list's count is read once when the dialog
// starts (or at the first edit, when the start could not read it).
struct ListPage {
    platform::ListView& source;  // Add takes its selected row's text
    platform::ListView& target;
    store::NumberedList list;
    ListRows& rows;
    std::uint32_t emptyNameBox;  // the type of the box refusing to add no name
};

// The list editor's parameters on the Exceptions page and on the Processes page.
ListPage ExceptionsList(platform::ListView& allApps, platform::ListView& exceptions);
ListPage WatchList(platform::ListView& processes, platform::ListView& watch);

// The page's count := the stored list's "Index" (bounded by what the subkey holds). False,
// after the store's box, when the registry was busy or denied.
bool ReadCount(ListPage& page);

// The view's rows := the stored entries "1" up to the page's count, one text-only row each;
// nothing more is read, so an empty list reads nothing. False, with an empty view, when the
// registry was busy or denied.
bool FillList(const ListPage& page);

// Appends the source's selected name to the stored list and then to the view, unless no row
// is selected or the view already shows the name (letter case counting); the boxes that
// refuse are owned by `owner`. An Add that could not be stored changes nothing and says so.
void AddEntry(ListPage& page, std::optional<platform::WindowId> owner);

// Removes the stored entry that the view's first selected row shows, and then the row; the
// later entries move down one. A Delete that could not be stored changes nothing and says
// so.
void DeleteEntry(ListPage& page, std::optional<platform::WindowId> owner);

// The view's rows := one text-only row per running process, in the table's order.
void RefreshProcesses(platform::ListView& view);

}  // namespace config
