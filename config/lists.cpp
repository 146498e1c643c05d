#include "config/lists.h"

#include <algorithm>
#include <string>

#include "config/scan.h"
#include "config/store_box.h"
#include "config/texts.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "store/settings.h"

namespace config {

namespace {

// The text of the first selected row; empty when none is selected.
std::u16string SelectedText(const platform::ListView& view) {
    const int row = view.GetNextItem(-1, platform::LVNI_SELECTED);
    return row < 0 ? std::u16string() : view.GetItemText(row, 0);
}

bool Shows(const platform::ListView& view, std::u16string_view text) {
    for (int row = 0; row < view.GetItemCount(); ++row) {
        if (view.GetItemText(row, 0) == text) return true;
    }
    return false;
}

// A text-only row at the end of the view, for a new last stored entry.
void AppendRow(const ListPage& page, std::u16string_view text) {
    const std::intptr_t id = page.rows.next++;
    page.target.SetItemData(page.target.InsertItem(page.target.GetItemCount(), text), id);
    page.rows.ids.push_back(id);
}

// The box of an edit that the registry did not take.
void ShowNotSaved(std::optional<platform::WindowId> owner, store::StoreFault fault) {
    std::u16string text(kNotSavedText);
    if (fault == store::StoreFault::Busy) text += kNotSavedBusyText;
    if (fault == store::StoreFault::Denied) text += std::u16string(kNotSavedDeniedText) + platform::RegLocation();
    platform::MessageBox(owner, text, kErrorCaption, platform::MB_OK | platform::MB_ICONERROR);
}

// A list the start could not read is read now, before it is edited.
bool Known(ListPage& page) {
    if (page.rows.known) return true;
    return ReadCount(page) && FillList(page);
}

}  // namespace

ListRows exceptionsRows;
ListRows watchRows;

void SetListImages(platform::ListView& view, const platform::ImageList& images) {
    view.SetImageList(&images, platform::LVSIL_NORMAL);
    view.SetImageList(&images, platform::LVSIL_SMALL);
}

ListPage ExceptionsList(platform::ListView& allApps, platform::ListView& exceptions) {
    return {allApps, exceptions, store::NumberedList(store::kExceptionsKey), exceptionsRows, platform::MB_OK};
}

ListPage WatchList(platform::ListView& processes, platform::ListView& watch) {
    return {processes, watch, store::NumberedList(store::kWatchKey), watchRows,
            platform::MB_OK | platform::MB_ICONERROR};
}

bool ReadCount(ListPage& page) {
    // An "Index" beyond the entries the subkey holds counts only those, so that a Delete
    // never walks values that are not there.
    const store::StoreFault fault = page.list.ReadCount();
    TellStoreFault(fault);
    return !store::IsUnanswered(fault);
}

bool FillList(const ListPage& page) {
    page.target.DeleteAllItems();
    page.rows = ListRows{{}, page.rows.next, false};
    // The count is bounded by what the subkey holds, so a hostile "Index" cannot make the
    // view grow without end; a gap inside the list still gives an empty row.
    const store::ListRead read = page.list.ReadEntries();
    TellStoreFaults(read.faults);
    if (read.Unanswered()) return false;
    page.rows.ids.reserve(read.entries.size());
    for (const auto& entry : read.entries) AppendRow(page, entry);
    page.rows.known = true;
    return true;
}

void AddEntry(ListPage& page, std::optional<platform::WindowId> owner) {
    if (!Known(page)) {
        ShowNotSaved(owner, store::LastFault());
        return;
    }
    const std::u16string name = SelectedText(page.source);
    if (name.empty()) {
        platform::MessageBox(owner, kNoNameText, kWarningCaption, page.emptyNameBox);
        return;
    }
    if (Shows(page.target, name)) {
        platform::MessageBox(owner, kAlreadyListedText, kWarningCaption, platform::MB_OK);
        return;
    }
    // The view shows only what the store took.
    if (const store::StoreFault fault = page.list.Add(name); fault != store::StoreFault::None) {
        ShowNotSaved(owner, fault);
        return;
    }
    AppendRow(page, name);
}

void DeleteEntry(ListPage& page, std::optional<platform::WindowId> owner) {
    if (!Known(page)) {
        ShowNotSaved(owner, store::LastFault());
        return;
    }
    const int row = page.target.GetNextItem(-1, platform::LVNI_SELECTED);
    if (row < 0 || page.list.Count() == 0) {
        platform::MessageBox(owner, kNothingSelectedText, kDeleteCaption, platform::MB_OK);
        return;
    }
    // The row's own entry, not the entry at the row's index: after a sort the two differ.
    auto& ids = page.rows.ids;
    const auto entry = std::find(ids.begin(), ids.end(), page.target.GetItemData(row));
    if (entry == ids.end()) return;
    const auto position = static_cast<std::uint32_t>(entry - ids.begin());
    if (const store::StoreFault fault = page.list.Delete(position); fault != store::StoreFault::None) {
        // A missing subkey has the store's own box.
        if (fault == store::StoreFault::MissingKey) {
            TellStoreFault(fault);
        } else {
            ShowNotSaved(owner, fault);
        }
        return;
    }
    page.target.DeleteItem(row);
    ids.erase(entry);
}

void RefreshProcesses(platform::ListView& view) {
    // The snapshot is a copy, so walking it before the view is emptied shows the same table.
    const auto names = RunningProcessNames();
    view.DeleteAllItems();
    for (const auto& name : names) view.InsertItem(view.GetItemCount(), name);
}

}  // namespace config
