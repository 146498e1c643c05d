// The fake dialog's controls: texts, visibility, tabs and the rows of list views.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "platform/collate.h"
#include "platform/fake/dialog_window.h"
#include "platform/fake/state.h"

namespace fake::dialog_parts {

// Answers a dialog's control calls from plain records: a method finds its Control by owner and id
// through ControlOf and reads or changes it in place, without sending the dialog a message. Tab
// and list view methods also name the kind they expect, while the ControlObject ones pass the
// owner through Running first. Reads, data changes and deletions by row number go through RowAt,
// whose null turns a bad number into a quiet failure. Its pointer goes stale once rows are
// inserted or erased, so it is used at once.
ListRow* RowAt(Control& view, int item) {
    if (item < 0 || item >= static_cast<int>(view.rows.size())) return nullptr;
    return &view.rows[static_cast<std::size_t>(item)];
}

}  // namespace fake::dialog_parts

namespace {

using fake::detail::Fail;
using namespace fake::dialog_parts;
using platform::ControlKind;

// Where the view kept sorted puts a row of `text`, by the platform's one rule.
std::size_t SortedRow(const std::vector<fake::ListRow>& rows, std::u16string_view text) {
    // Hands out views into the rows instead of copies, so the rows must stay unchanged while the
    // place is searched.
    const auto textAt = [&rows](std::size_t row) -> std::u16string_view { return rows[row].text; };
    return platform::SortedPlace(rows.size(), text, textAt);
}

// A row on its way into a view kept sorted, with its key.
struct Keyed {
    // Worked out once per row, so that sorting and merging compare stored keys instead of deriving
    // them at each comparison.
    std::string key;
    fake::ListRow row;
};

std::vector<Keyed> WithKeys(std::vector<fake::ListRow> rows) {
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    // Braces evaluate left to right: the key is made from the text before the row is moved away.
    // Swapping the two members would read a moved-from text.
    for (fake::ListRow& row : rows) keyed.push_back({platform::SortKey(row.text), std::move(row)});
    return keyed;
}

// The rows of a sorted view with `added` in their places, as SortedRow would put them one by
// one: equal texts keep the order they came in, the view's own ones first.
std::vector<fake::ListRow> MergedRows(std::vector<fake::ListRow> rows, std::vector<fake::ListRow> added) {
    const auto byKey = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
    std::vector<Keyed> batch = WithKeys(std::move(added));
    // Has to be stable, or new rows with equal keys would lose the order they were passed in.
    std::stable_sort(batch.begin(), batch.end(), byKey);
    const std::vector<Keyed> own = WithKeys(std::move(rows));
    std::vector<Keyed> keyed;
    keyed.reserve(own.size() + batch.size());
    // On equal keys merge takes from the first range, which puts the view's own rows ahead. Both
    // ranges must already be in key order, and only the batch is sorted here. With keys in
    // alphabetical order, own rows a, c and added c, b give a, b, the own c, the added c.
    std::merge(own.begin(), own.end(), batch.begin(), batch.end(), std::back_inserter(keyed), byKey);
    std::vector<fake::ListRow> merged;
    merged.reserve(keyed.size());
    for (Keyed& entry : keyed) merged.push_back(std::move(entry.row));
    return merged;
}

// A place to insert at: the end when past it, none when negative.
std::optional<std::size_t> InsertPlace(int index, std::size_t count) {
    // Tested before the cast, which would turn a negative index into a huge one and so into the
    // end. With a count of 3, index 1 gives 1, 7 gives 3 and -1 gives none.
    if (index < 0) return std::nullopt;
    return std::min(static_cast<std::size_t>(index), count);
}

}  // namespace

namespace platform {

// Any command other than SW_HIDE makes the control visible.
void ControlObject::ShowWindow(int command) { ControlOf(Running(Owner()), Id()).visible = command != SW_HIDE; }

bool ControlObject::IsWindowVisible() const { return ControlOf(Running(Owner()), Id()).visible; }

void ControlObject::SetWindowText(std::u16string_view text) { ControlOf(Running(Owner()), Id()).text = text; }

std::u16string ControlObject::GetWindowText() const { return ControlOf(Running(Owner()), Id()).text; }

int TabControl::InsertItem(int index, std::u16string_view text) {
    Control& tabs = ControlOf(Owner(), Id(), ControlKind::TabControl);
    const auto place = InsertPlace(index, tabs.tabs.size());
    if (!place) return -1;
    const int at = static_cast<int>(*place);
    tabs.tabs.insert(tabs.tabs.begin() + at, std::u16string(text));
    // The current tab stays the same tab; the first one becomes current.
    if (tabs.currentTab < 0) {
        tabs.currentTab = at;
    } else if (at <= tabs.currentTab) {
        // With tab 1 current, an insertion at 0 or 1 pushes it to 2; one at 2 leaves it at 1.
        ++tabs.currentTab;
    }
    return at;
}

int TabControl::GetCurSel() const { return ControlOf(Owner(), Id(), ControlKind::TabControl).currentTab; }

int TabControl::GetItemCount() const {
    return static_cast<int>(ControlOf(Owner(), Id(), ControlKind::TabControl).tabs.size());
}

// The last two arguments are ignored. The result is the place really used, which is below the one
// asked for when that lay past the end.
int ListView::InsertColumn(int column, std::u16string_view heading, int, int) {
    Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    const auto place = InsertPlace(column, view.columns.size());
    if (!place) return -1;
    view.columns.insert(view.columns.begin() + static_cast<std::ptrdiff_t>(*place), std::u16string(heading));
    return static_cast<int>(*place);
}

// Returns the list set before for that kind. Only the pointer is kept, so the list stays the
// caller's and must outlive its use by the view.
const ImageList* ListView::SetImageList(const ImageList* images, int kind) {
    Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    // Guards the array access below, as the kind itself is the index.
    if (kind != LVSIL_NORMAL && kind != LVSIL_SMALL) return nullptr;
    return std::exchange(view.imageLists[static_cast<std::size_t>(kind)], images);
}

int ListView::InsertItem(int index, std::u16string_view text, std::optional<int> image) {
    Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    // A sorted view ignores the index, even a negative one, so callers must use the returned place
    // to reach the new row.
    const auto place = (view.style & LVS_SORTASCENDING) != 0 ? std::optional(SortedRow(view.rows, text))
                                                             : InsertPlace(index, view.rows.size());
    if (!place) return -1;
    const fake::ListRow row{std::u16string(text), image, 0, false};
    view.rows.insert(view.rows.begin() + static_cast<std::ptrdiff_t>(*place), row);
    return static_cast<int>(*place);
}

// Gives the same rows as adding the texts one by one, at the end or in sorted places, but with a
// single merge for a sorted view. The result is the number of texts, not a place.
int ListView::InsertItems(std::span<const std::u16string> texts, std::optional<int> image) {
    Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    std::vector<fake::ListRow> added;
    added.reserve(texts.size());
    for (const std::u16string& text : texts) added.push_back({text, image, 0, false});
    if ((view.style & LVS_SORTASCENDING) == 0) {
        view.rows.insert(view.rows.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    } else {
        view.rows = MergedRows(std::move(view.rows), std::move(added));
    }
    return static_cast<int>(texts.size());
}

int ListView::GetItemCount() const {
    return static_cast<int>(ControlOf(Owner(), Id(), ControlKind::ListView).rows.size());
}

// A row that does not exist and a column other than the first both read as empty text, just like a
// row whose text is empty.
std::u16string ListView::GetItemText(int item, int subItem) const {
    const fake::ListRow* row = RowAt(ControlOf(Owner(), Id(), ControlKind::ListView), item);
    // Rows carry the text of their first column only.
    return row && subItem == 0 ? row->text : std::u16string();
}

bool ListView::SetItemData(int item, std::intptr_t data) {
    fake::ListRow* row = RowAt(ControlOf(Owner(), Id(), ControlKind::ListView), item);
    if (!row) return false;
    row->data = data;
    return true;
}

// Zero can mean a missing row as well as a row whose data was never set.
std::intptr_t ListView::GetItemData(int item) const {
    const fake::ListRow* row = RowAt(ControlOf(Owner(), Id(), ControlKind::ListView), item);
    return row ? row->data : 0;
}

int ListView::GetNextItem(int start, std::uint32_t flags) const {
    if ((flags & ~LVNI_SELECTED) != 0) Fail("GetNextItem asks for states the fake does not keep");
    const Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    // The search begins after start, and anything below -1 counts as -1. With rows 0 and 2 of
    // three selected, LVNI_SELECTED from -1 finds 0, from 0 finds 2 and from 2 gives -1. Without
    // the flag the next row is returned whatever its state.
    for (int i = std::max(start, -1) + 1; i < static_cast<int>(view.rows.size()); ++i) {
        if ((flags & LVNI_SELECTED) == 0 || view.rows[static_cast<std::size_t>(i)].selected) return i;
    }
    return -1;
}

// Later rows move down by one, so a caller deleting several by number should go from the highest
// to the lowest.
bool ListView::DeleteItem(int item) {
    Control& view = ControlOf(Owner(), Id(), ControlKind::ListView);
    if (!RowAt(view, item)) return false;
    view.rows.erase(view.rows.begin() + item);
    return true;
}

bool ListView::DeleteAllItems() {
    ControlOf(Owner(), Id(), ControlKind::ListView).rows.clear();
    return true;
}

bool ListView::SortItems(ListCompare compare, std::intptr_t context) {
    if (compare == nullptr) return false;
    // The view keeps its rows in their old order until the sort is done, so that the
    // comparison may read them at the places it knew.
    std::vector<fake::ListRow> sorted = ControlOf(Owner(), Id(), ControlKind::ListView).rows;
    // The comparison gets the rows' data values, not their places or texts. Rows it calls equal
    // keep their order.
    std::stable_sort(sorted.begin(), sorted.end(), [compare, context](const fake::ListRow& a, const fake::ListRow& b) {
        return compare(a.data, b.data, context) < 0;
    });
    // Whole rows are put back, so text, image, data and selection travel together. Changes the
    // comparison made to the view's rows meanwhile are overwritten.
    ControlOf(Owner(), Id(), ControlKind::ListView).rows = std::move(sorted);
    return true;
}

}  // namespace platform
