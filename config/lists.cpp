#include "config/lists.h"

#include <string>

#include "config/scan.h"
#include "config/texts.h"
#include "platform/message_box.h"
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

// A text-only row at the end of the view, for the stored entry at `position` (from 0).
void AppendRow(platform::ListView& view, std::u16string_view text, std::uint32_t position) {
    view.SetItemData(view.InsertItem(view.GetItemCount(), text), static_cast<std::intptr_t>(position));
}

// The entries after a removed one have moved down one place in the store.
void MoveDownAfter(platform::ListView& view, std::intptr_t removed) {
    for (int row = 0; row < view.GetItemCount(); ++row) {
        const std::intptr_t position = view.GetItemData(row);
        if (position > removed) view.SetItemData(row, position - 1);
    }
}

}  // namespace

std::uint32_t exceptionsCount = 0;
std::uint32_t watchCount = 0;

ListPage ExceptionsPage(platform::ListView& allApps, platform::ListView& exceptions) {
    return {allApps, exceptions, store::kExceptionsKey, exceptionsCount, platform::MB_OK};
}

ListPage ProcessesPage(platform::ListView& processes, platform::ListView& watch) {
    return {processes, watch, store::kWatchKey, watchCount, platform::MB_OK | platform::MB_ICONERROR};
}

void FillList(platform::ListView& view, std::u16string_view subkey) {
    // The store bounds the read by what the subkey holds, so a hostile "Index" cannot make
    // the view grow without end; a gap inside the list still gives an empty row.
    std::uint32_t position = 0;
    for (const auto& entry : store::ReadListAscending(subkey)) AppendRow(view, entry, position++);
}

void AddEntry(const ListPage& page, std::optional<platform::WindowId> owner) {
    const std::u16string name = SelectedText(page.source);
    if (name.empty()) {
        platform::MessageBox(owner, kNoNameText, kWarningCaption, page.emptyNameBox);
        return;
    }
    if (Shows(page.target, name)) {
        platform::MessageBox(owner, kAlreadyListedText, kWarningCaption, platform::MB_OK);
        return;
    }
    AppendRow(page.target, name, page.count);
    store::AddListEntry(page.subkey, page.count, name);
    ++page.count;
}

void DeleteEntry(const ListPage& page, std::optional<platform::WindowId> owner) {
    const int row = page.target.GetNextItem(-1, platform::LVNI_SELECTED);
    if (row < 0 || page.count == 0) {
        platform::MessageBox(owner, kNothingSelectedText, kDeleteCaption, platform::MB_OK);
        return;
    }
    // The row's own entry, not the entry at the row's index: after a sort the two differ.
    const std::intptr_t position = page.target.GetItemData(row);
    page.target.DeleteItem(row);
    store::DeleteListEntry(page.subkey, page.count, static_cast<std::uint32_t>(position));
    --page.count;
    MoveDownAfter(page.target, position);
}

void RefreshProcesses(platform::ListView& view) {
    // The snapshot is a copy, so walking it before the view is emptied shows the same table.
    const auto names = RunningProcessNames();
    view.DeleteAllItems();
    for (const auto& name : names) view.InsertItem(view.GetItemCount(), name);
}

}  // namespace config
