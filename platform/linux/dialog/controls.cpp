// The control objects on the Qt back end: each works on the widget of its id while the
// dialog's window exists, and does nothing otherwise.
#include <QAbstractItemView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>
#include <limits>
#include <numeric>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/collate.h"
#include "platform/linux/dialog/dialog_window.h"

namespace platform {

namespace {

using dialog_qt::Control;
using dialog_qt::ToQString;

// Where a row keeps what the program gave it, in its first cell.
constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

Control* ControlOf(const Dialog& dialog, int id) {
    Dialog::Window* window = dialog.WindowOf();
    return window != nullptr ? window->Find(id) : nullptr;
}

template <typename Widget>
Widget* WidgetOf(const Dialog& dialog, int id) {
    const Control* control = ControlOf(dialog, id);
    return control != nullptr ? qobject_cast<Widget*>(control->widget) : nullptr;
}

// --- List views ----------------------------------------------------------------------------

struct List {
    Dialog::Window* window;
    Control& control;
    QAbstractItemView& view;
    QAbstractItemModel& model;
    QTreeWidget* tree;  // report views only
    QListWidget* icons;  // small-icon views only
};

std::optional<List> ListOf(const Dialog& dialog, int id) {
    Control* control = ControlOf(dialog, id);
    if (control == nullptr || control->view == nullptr) return std::nullopt;
    return List{dialog.WindowOf(), *control, *control->view, *control->view->model(), control->tree, control->icons};
}

const ImageList* SmallImages(const List& list) { return list.control.images[LVSIL_SMALL]; }

// The picture of the small image list's image `index`, the one the window shares among rows.
QVariant IconAt(const List& list, const QVariant& index) {
    const ImageList* images = SmallImages(list);
    if (images == nullptr || !index.isValid()) return {};
    const Icon* icon = images->Image(index.toInt());
    if (icon == nullptr || list.window == nullptr) return {};
    return list.window->Shown(*icon);
}

// Rows show the pictures of the small image list, in report and small-icon views alike.
void ShowImages(const List& list) {
    for (int row = 0; row < list.model.rowCount(); ++row) {
        const QModelIndex cell = list.model.index(row, 0);
        list.model.setData(cell, IconAt(list, cell.data(kImageRole)), Qt::DecorationRole);
    }
}

// A QString's UTF-16 units as the platform's text, without a copy.
std::u16string_view TextView(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// Where the view kept sorted puts a row of `text`, by the platform's one rule.
int SortedPlace(const QAbstractItemModel& model, const QString& text) {
    const auto rows = static_cast<std::size_t>(model.rowCount());
    // The cell's text lives while the comparison reads it.
    QString cell;
    return static_cast<int>(platform::SortedPlace(rows, TextView(text), [&model, &cell](std::size_t row) {
        cell = model.index(static_cast<int>(row), 0).data().toString();
        return TextView(cell);
    }));
}

// The cells of the columns from `column` on move one to the right, leaving it empty.
void ShiftCellsRight(QAbstractItemModel& model, int column, int columns) {
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int c = columns - 1; c > column; --c) model.setData(model.index(row, c), model.index(row, c - 1).data());
        model.setData(model.index(row, column), QString());
    }
}

void InsertTreeColumn(QTreeWidget& tree, const std::vector<QString>& headings, int column, int width) {
    const int columns = static_cast<int>(headings.size());
    std::vector<int> widths;
    for (int c = 0; c + 1 < columns; ++c) widths.push_back(tree.columnWidth(c));
    widths.insert(widths.begin() + column, width);
    // The tree always has a column for the rows' own texts: the first heading names it.
    tree.setColumnCount(columns);
    if (columns > 1) ShiftCellsRight(*tree.model(), column, columns);
    tree.setHeaderLabels(QStringList(headings.begin(), headings.end()));
    for (int c = 0; c < columns; ++c) tree.setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
}

bool IsSelected(const List& list, int row) { return list.view.selectionModel()->isSelected(list.model.index(row, 0)); }

// --- Batch inserts and sorts: the rows leave the widget as items and come back at once ---

// A row on its way into a view: its item, its text's sort key, and the user's choice of it.
template <typename Item>
struct Entry {
    Item* item = nullptr;
    std::string key;
    bool selected = false;
    bool current = false;
};

template <typename Item>
bool KeyLess(const Entry<Item>& first, const Entry<Item>& second) {
    return first.key < second.key;
}

// The rows of the views keep their image index and their item data in themselves, not as
// more of their roles' values, whose list would grow for them: with the window's one shared
// picture, a row with an image then costs about what a text-only row does. Neither is shown,
// so a change of either repaints nothing.
constexpr int kNoImage = std::numeric_limits<int>::min();

struct RowState {
    int image = kNoImage;
    std::intptr_t data = 0;

    std::optional<QVariant> Get(int role) const {
        if (role == kImageRole) return image == kNoImage ? QVariant() : QVariant(image);
        if (role == kDataRole) return QVariant(static_cast<qlonglong>(data));
        return std::nullopt;
    }
    bool Set(int role, const QVariant& value) {
        if (role == kImageRole) {
            image = value.isValid() ? value.toInt() : kNoImage;
            return true;
        }
        if (role == kDataRole) {
            data = static_cast<std::intptr_t>(value.toLongLong());
            return true;
        }
        return false;
    }
};

// The item type of the rows this back end makes.
constexpr int kRowType = QTreeWidgetItem::UserType;

class TreeRow final : public QTreeWidgetItem {
public:
    TreeRow() : QTreeWidgetItem(kRowType) {}
    QVariant data(int column, int role) const override {
        if (column == 0) {
            if (auto value = state.Get(role)) return *value;
        }
        return QTreeWidgetItem::data(column, role);
    }
    void setData(int column, int role, const QVariant& value) override {
        if (column != 0 || !state.Set(role, value)) QTreeWidgetItem::setData(column, role, value);
    }
    RowState state;
};

class IconRow final : public QListWidgetItem {
public:
    IconRow() : QListWidgetItem(nullptr, kRowType) {}
    QVariant data(int role) const override { return state.Get(role).value_or(QListWidgetItem::data(role)); }
    void setData(int role, const QVariant& value) override {
        if (!state.Set(role, value)) QListWidgetItem::setData(role, value);
    }
    RowState state;
};

// The state of row `row` of the view; none outside it.
RowState* StateAt(const List& list, int row) {
    if (row < 0) return nullptr;
    if (list.tree != nullptr) {
        QTreeWidgetItem* item = list.tree->topLevelItem(row);
        return item != nullptr && item->type() == kRowType ? &static_cast<TreeRow*>(item)->state : nullptr;
    }
    QListWidgetItem* item = list.icons != nullptr ? list.icons->item(row) : nullptr;
    return item != nullptr && item->type() == kRowType ? &static_cast<IconRow*>(item)->state : nullptr;
}

QTreeWidgetItem* NewItem(QTreeWidget&) { return new TreeRow(); }
QListWidgetItem* NewItem(QListWidget&) { return new IconRow(); }
void InsertAt(QTreeWidget& tree, int row, QTreeWidgetItem* item) { tree.insertTopLevelItem(row, item); }
void InsertAt(QListWidget& widget, int row, QListWidgetItem* item) { widget.insertItem(row, item); }
void SetFirst(QTreeWidgetItem& item, int role, const QVariant& value) { item.setData(0, role, value); }
void SetFirst(QListWidgetItem& item, int role, const QVariant& value) { item.setData(role, value); }
QString TextOf(const QTreeWidgetItem& item) { return item.text(0); }
QString TextOf(const QListWidgetItem& item) { return item.text(); }

QList<QTreeWidgetItem*> TakeAll(QTreeWidget& tree) { return tree.invisibleRootItem()->takeChildren(); }

// From the last row up, so that no row moves while the others leave.
QList<QListWidgetItem*> TakeAll(QListWidget& widget) {
    QList<QListWidgetItem*> items(widget.count());
    for (int row = widget.count() - 1; row >= 0; --row) items[row] = widget.takeItem(row);
    return items;
}

void AddAll(QTreeWidget& tree, const QList<QTreeWidgetItem*>& items) { tree.addTopLevelItems(items); }

void AddAll(QListWidget& widget, const QList<QListWidgetItem*>& items) {
    for (QListWidgetItem* item : items) widget.addItem(item);
}

template <typename Widget>
using ItemOf = std::remove_pointer_t<decltype(NewItem(std::declval<Widget&>()))>;

template <typename Widget>
ItemOf<Widget>* MakeItem(Widget& widget, const QString& text, std::optional<int> image, const QVariant& decoration) {
    ItemOf<Widget>* item = NewItem(widget);
    SetFirst(*item, Qt::DisplayRole, text);
    if (image) {
        SetFirst(*item, kImageRole, *image);
        SetFirst(*item, Qt::DecorationRole, decoration);
    }
    return item;
}

// The rows as InsertItem makes them, in the batch's order, in no view yet.
template <typename Widget>
QList<ItemOf<Widget>*> NewItems(const List& list, Widget& widget, std::span<const std::u16string> texts,
                                std::optional<int> image) {
    QList<ItemOf<Widget>*> items;
    items.reserve(static_cast<qsizetype>(texts.size()));
    const QVariant decoration = image ? IconAt(list, *image) : QVariant();
    for (const std::u16string& text : texts) items.push_back(MakeItem(widget, ToQString(text), image, decoration));
    return items;
}

// One row as InsertItem makes it, in `row` of the view.
template <typename Widget>
void InsertOne(const List& list, Widget& widget, int row, const QString& text, std::optional<int> image) {
    InsertAt(widget, row, MakeItem(widget, text, image, image ? IconAt(list, *image) : QVariant()));
}

// The view's rows, taken out of it with their selection noted; the selection is cleared
// first, so that no leaving row moves the current row or the selection one row at a time.
template <typename Widget>
std::vector<Entry<ItemOf<Widget>>> TakeRows(const List& list, Widget& widget, bool keyed) {
    const int current = list.view.currentIndex().row();
    std::vector<Entry<ItemOf<Widget>>> rows;
    rows.reserve(static_cast<std::size_t>(list.model.rowCount()));
    for (int row = 0; row < list.model.rowCount(); ++row) rows.push_back({nullptr, {}, false, row == current});
    for (const QModelIndex& cell : list.view.selectionModel()->selectedIndexes()) {
        const auto row = static_cast<std::size_t>(cell.row());
        if (cell.row() >= 0 && row < rows.size()) rows[row].selected = true;
    }
    list.view.selectionModel()->clear();
    const QList<ItemOf<Widget>*> items = TakeAll(widget);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        rows[row].item = items[static_cast<qsizetype>(row)];
        if (keyed) rows[row].key = SortKey(TextView(TextOf(*rows[row].item)));
    }
    return rows;
}

// The rows back in the view in their new order, each with the selection it had.
template <typename Widget>
void PutRows(const List& list, Widget& widget, const std::vector<Entry<ItemOf<Widget>>>& rows) {
    QList<ItemOf<Widget>*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows) items.push_back(row.item);
    AddAll(widget, items);
    QItemSelection selection;
    const int lastColumn = list.model.columnCount() - 1;
    for (std::size_t place = 0; place < rows.size(); ++place) {
        const int r = static_cast<int>(place);
        if (rows[place].selected) selection.select(list.model.index(r, 0), list.model.index(r, lastColumn));
        if (rows[place].current) {
            list.view.selectionModel()->setCurrentIndex(list.model.index(r, 0), QItemSelectionModel::NoUpdate);
        }
    }
    list.view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The new rows sorted by the view's own comparison and merged with its rows in one pass;
// a new row goes after the rows of an equal text, as SortedPlace puts it.
template <typename Widget>
void MergeRows(const List& list, Widget& widget, const QList<ItemOf<Widget>*>& added) {
    std::vector<Entry<ItemOf<Widget>>> batch;
    batch.reserve(static_cast<std::size_t>(added.size()));
    for (ItemOf<Widget>* item : added) batch.push_back({item, SortKey(TextView(TextOf(*item))), false, false});
    std::stable_sort(batch.begin(), batch.end(), KeyLess<ItemOf<Widget>>);
    const std::vector<Entry<ItemOf<Widget>>> rows = TakeRows(list, widget, true);
    std::vector<Entry<ItemOf<Widget>>> merged;
    merged.reserve(rows.size() + batch.size());
    std::merge(rows.begin(), rows.end(), batch.begin(), batch.end(), std::back_inserter(merged), KeyLess<ItemOf<Widget>>);
    PutRows(list, widget, merged);
}

// The rows in `order` (of their places now), each with its selection and the focus where
// it was, moved as items: no cell is written.
template <typename Widget>
void ReorderRows(const List& list, Widget& widget, const std::vector<std::size_t>& order) {
    const std::vector<Entry<ItemOf<Widget>>> rows = TakeRows(list, widget, false);
    std::vector<Entry<ItemOf<Widget>>> sorted;
    sorted.reserve(rows.size());
    for (const std::size_t place : order) sorted.push_back(rows[place]);
    PutRows(list, widget, sorted);
}

template <typename Widget>
void InsertRows(const List& list, Widget& widget, std::span<const std::u16string> texts, std::optional<int> image) {
    const QList<ItemOf<Widget>*> added = NewItems(list, widget, texts, image);
    if (list.control.source->style & LVS_SORTASCENDING) {
        MergeRows(list, widget, added);
    } else {
        AddAll(widget, added);
    }
}

}  // namespace

// --- Any control -----------------------------------------------------------------------------

void ControlObject::ShowWindow(int command) {
    if (const Control* control = ControlOf(Owner(), Id())) control->widget->setVisible(command != SW_HIDE);
}

// The control's own state: during the dialog's initialisation its window is not shown yet.
bool ControlObject::IsWindowVisible() const {
    const Control* control = ControlOf(Owner(), Id());
    return control != nullptr && !control->widget->isHidden();
}

void ControlObject::SetWindowText(std::u16string_view text) {
    if (Dialog::Window* window = Owner().WindowOf()) window->SetText(Id(), text);
}

std::u16string ControlObject::GetWindowText() const {
    const Dialog::Window* window = Owner().WindowOf();
    return window != nullptr ? window->Text(Id()) : std::u16string();
}

// --- Tab controls ----------------------------------------------------------------------------

int TabControl::InsertItem(int index, std::u16string_view text) {
    auto* bar = WidgetOf<QTabBar>(Owner(), Id());
    if (bar == nullptr || index < 0) return -1;
    // The first tab becomes the current one, which is no choice of the user's.
    const QSignalBlocker quiet(bar);
    return bar->insertTab(index, dialog_qt::ShownText(text));
}

int TabControl::GetCurSel() const {
    const auto* bar = WidgetOf<QTabBar>(Owner(), Id());
    return bar != nullptr ? bar->currentIndex() : -1;
}

int TabControl::GetItemCount() const {
    const auto* bar = WidgetOf<QTabBar>(Owner(), Id());
    return bar != nullptr ? bar->count() : 0;
}

// --- List views ------------------------------------------------------------------------------

int ListView::InsertColumn(int column, std::u16string_view heading, int, int width) {
    const auto list = ListOf(Owner(), Id());
    if (!list || column < 0) return -1;
    std::vector<QString>& headings = list->control.headings;
    column = std::min(column, static_cast<int>(headings.size()));
    headings.insert(headings.begin() + column, dialog_qt::ShownText(heading));
    if (list->tree != nullptr) InsertTreeColumn(*list->tree, headings, column, width);
    list->view.setAccessibleName(headings.front());
    return column;
}

const ImageList* ListView::SetImageList(const ImageList* images, int kind) {
    const auto list = ListOf(Owner(), Id());
    if (!list || (kind != LVSIL_NORMAL && kind != LVSIL_SMALL)) return nullptr;
    const ImageList* before = std::exchange(list->control.images[static_cast<std::size_t>(kind)], images);
    if (kind == LVSIL_SMALL) {
        if (images != nullptr) list->view.setIconSize(QSize(images->Width(), images->Height()));
        ShowImages(*list);
    }
    return before;
}

int ListView::InsertItem(int index, std::u16string_view text, std::optional<int> image) {
    const auto list = ListOf(Owner(), Id());
    if (!list || index < 0) return -1;
    const QString value = ToQString(text);
    const int row = list->control.source->style & LVS_SORTASCENDING ? SortedPlace(list->model, value)
                                                                     : std::min(index, list->model.rowCount());
    if (list->tree != nullptr) {
        InsertOne(*list, *list->tree, row, value, image);
    } else if (QListWidget* icons = list->icons) {
        InsertOne(*list, *icons, row, value, image);
    } else {
        return -1;
    }
    return row;
}

int ListView::InsertItems(std::span<const std::u16string> texts, std::optional<int> image) {
    const auto list = ListOf(Owner(), Id());
    if (!list || texts.empty()) return 0;
    // The view paints once, when every row stands in its place.
    const bool updates = list->view.updatesEnabled();
    list->view.setUpdatesEnabled(false);
    if (list->tree != nullptr) {
        InsertRows(*list, *list->tree, texts, image);
    } else if (QListWidget* icons = list->icons) {
        InsertRows(*list, *icons, texts, image);
    }
    list->view.setUpdatesEnabled(updates);
    return static_cast<int>(texts.size());
}

int ListView::GetItemCount() const {
    const auto list = ListOf(Owner(), Id());
    return list ? list->model.rowCount() : 0;
}

std::u16string ListView::GetItemText(int item, int subItem) const {
    const auto list = ListOf(Owner(), Id());
    if (!list || item < 0) return {};
    if (list->tree != nullptr) {
        const QTreeWidgetItem* row = list->tree->topLevelItem(item);
        return row != nullptr && subItem >= 0 ? row->text(subItem).toStdU16String() : std::u16string();
    }
    return list->model.index(item, subItem).data().toString().toStdU16String();
}

bool ListView::SetItemData(int item, std::intptr_t data) {
    const auto list = ListOf(Owner(), Id());
    RowState* state = list ? StateAt(*list, item) : nullptr;
    if (state == nullptr) return false;
    state->data = data;
    return true;
}

std::intptr_t ListView::GetItemData(int item) const {
    const auto list = ListOf(Owner(), Id());
    const RowState* state = list ? StateAt(*list, item) : nullptr;
    return state != nullptr ? state->data : 0;
}

int ListView::GetNextItem(int start, std::uint32_t flags) const {
    const auto list = ListOf(Owner(), Id());
    if (!list) return -1;
    for (int row = std::max(start + 1, 0); row < list->model.rowCount(); ++row) {
        if (!(flags & LVNI_SELECTED) || IsSelected(*list, row)) return row;
    }
    return -1;
}

bool ListView::DeleteItem(int item) {
    const auto list = ListOf(Owner(), Id());
    return list && list->model.removeRow(item);
}

bool ListView::DeleteAllItems() {
    const auto list = ListOf(Owner(), Id());
    if (!list) return false;
    const int rows = list->model.rowCount();
    return rows == 0 || list->model.removeRows(0, rows);
}

// The comparison sees the rows where they stood before the sort: they move only once it is done.
bool ListView::SortItems(ListCompare compare, std::intptr_t context) {
    const auto list = ListOf(Owner(), Id());
    if (!list || compare == nullptr) return false;
    std::vector<std::intptr_t> data;
    for (int row = 0; row < list->model.rowCount(); ++row) {
        const RowState* state = StateAt(*list, row);
        data.push_back(state != nullptr ? state->data : 0);
    }
    std::vector<std::size_t> order(data.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&data, compare, context](std::size_t first, std::size_t second) {
        return compare(data[first], data[second], context) < 0;
    });
    // The view paints once, when every row stands in its place.
    const bool updates = list->view.updatesEnabled();
    list->view.setUpdatesEnabled(false);
    if (list->tree != nullptr) {
        ReorderRows(*list, *list->tree, order);
    } else if (QListWidget* icons = list->icons) {
        ReorderRows(*list, *icons, order);
    }
    list->view.setUpdatesEnabled(updates);
    return true;
}

}  // namespace platform
