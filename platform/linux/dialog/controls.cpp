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
#include <numeric>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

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
    Control& control;
    QAbstractItemView& view;
    QAbstractItemModel& model;
    QTreeWidget* tree;  // report views only
};

std::optional<List> ListOf(const Dialog& dialog, int id) {
    Control* control = ControlOf(dialog, id);
    auto* view = control != nullptr ? qobject_cast<QAbstractItemView*>(control->widget) : nullptr;
    if (view == nullptr) return std::nullopt;
    return List{*control, *view, *view->model(), qobject_cast<QTreeWidget*>(view)};
}

QVariant IconAt(const ImageList* images, const QVariant& index) {
    if (images == nullptr || !index.isValid()) return {};
    const Icon* icon = images->Image(index.toInt());
    if (icon == nullptr || !icon->Picture()) return {};
    return icon->Picture()->ToQIcon();
}

const ImageList* SmallImages(const List& list) { return list.control.images[LVSIL_SMALL]; }

// Rows show the pictures of the small image list, in report and small-icon views alike.
void ShowImages(const List& list) {
    for (int row = 0; row < list.model.rowCount(); ++row) {
        const QModelIndex cell = list.model.index(row, 0);
        list.model.setData(cell, IconAt(SmallImages(list), cell.data(kImageRole)), Qt::DecorationRole);
    }
}

// The order of texts already folded to no case.
int CompareKeys(const QString& first, const QString& second) { return QString::localeAwareCompare(first, second); }

// Ascending, as a person reads names: without regard to case.
int CompareTexts(const QString& first, const QString& second) {
    return CompareKeys(first.toCaseFolded(), second.toCaseFolded());
}

// After the rows whose text sorts at or before `text`.
int SortedPlace(const QAbstractItemModel& model, const QString& text) {
    int low = 0;
    int high = model.rowCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (CompareTexts(model.index(middle, 0).data().toString(), text) <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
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

// What a sort carries from one place to another.
struct Row {
    std::vector<QVariant> texts;
    QVariant decoration;
    QVariant image;
    std::intptr_t data = 0;
    bool selected = false;
};

std::vector<Row> RowsOf(const List& list) {
    std::vector<Row> rows;
    const int columns = list.model.columnCount();
    for (int r = 0; r < list.model.rowCount(); ++r) {
        const QModelIndex first = list.model.index(r, 0);
        Row row{{}, first.data(Qt::DecorationRole), first.data(kImageRole),
                static_cast<std::intptr_t>(first.data(kDataRole).toLongLong()), IsSelected(list, r)};
        for (int c = 0; c < columns; ++c) row.texts.push_back(list.model.index(r, c).data());
        rows.push_back(std::move(row));
    }
    return rows;
}

void PutRow(const List& list, int r, const Row& row) {
    for (std::size_t c = 0; c < row.texts.size(); ++c) list.model.setData(list.model.index(r, static_cast<int>(c)), row.texts[c]);
    const QModelIndex first = list.model.index(r, 0);
    list.model.setData(first, row.decoration, Qt::DecorationRole);
    list.model.setData(first, row.image, kImageRole);
    list.model.setData(first, static_cast<qlonglong>(row.data), kDataRole);
}

// The rows in `order`, each with its selection, and the focus on the row it was on.
void Reorder(const List& list, const std::vector<Row>& rows, const std::vector<std::size_t>& order) {
    const int current = list.view.currentIndex().row();
    QItemSelection selection;
    const int lastColumn = list.model.columnCount() - 1;
    for (std::size_t place = 0; place < order.size(); ++place) {
        const int r = static_cast<int>(place);
        const Row& row = rows[order[place]];
        PutRow(list, r, row);
        if (row.selected) selection.select(list.model.index(r, 0), list.model.index(r, lastColumn));
        if (current >= 0 && order[place] == static_cast<std::size_t>(current)) {
            list.view.selectionModel()->setCurrentIndex(list.model.index(r, 0), QItemSelectionModel::NoUpdate);
        }
    }
    list.view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// --- Batch inserts: the rows leave the widget, are merged as items and come back at once ---

// A row on its way into a view: its item, its folded text, and the user's choice of it.
template <typename Item>
struct Entry {
    Item* item = nullptr;
    QString key;
    bool selected = false;
    bool current = false;
};

template <typename Item>
bool KeyLess(const Entry<Item>& first, const Entry<Item>& second) {
    return CompareKeys(first.key, second.key) < 0;
}

QTreeWidgetItem* NewItem(QTreeWidget&) { return new QTreeWidgetItem(); }
QListWidgetItem* NewItem(QListWidget&) { return new QListWidgetItem(); }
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

// The rows as InsertItem makes them, in the batch's order, in no view yet.
template <typename Widget>
QList<ItemOf<Widget>*> NewItems(const List& list, Widget& widget, std::span<const std::u16string> texts,
                                std::optional<int> image) {
    QList<ItemOf<Widget>*> items;
    items.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::u16string& text : texts) {
        ItemOf<Widget>* item = NewItem(widget);
        SetFirst(*item, Qt::DisplayRole, ToQString(text));
        SetFirst(*item, kDataRole, qlonglong{0});
        if (image) {
            SetFirst(*item, kImageRole, *image);
            SetFirst(*item, Qt::DecorationRole, IconAt(SmallImages(list), *image));
        }
        items.push_back(item);
    }
    return items;
}

// The view's rows, taken out of it with their selection noted; the selection is cleared
// first, so that no leaving row moves the current row or the selection one row at a time.
template <typename Widget>
std::vector<Entry<ItemOf<Widget>>> TakeRows(const List& list, Widget& widget) {
    const int current = list.view.currentIndex().row();
    std::vector<Entry<ItemOf<Widget>>> rows;
    rows.reserve(static_cast<std::size_t>(list.model.rowCount()));
    for (int row = 0; row < list.model.rowCount(); ++row) rows.push_back({nullptr, {}, IsSelected(list, row), row == current});
    list.view.selectionModel()->clear();
    const QList<ItemOf<Widget>*> items = TakeAll(widget);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        rows[row].item = items[static_cast<qsizetype>(row)];
        rows[row].key = TextOf(*rows[row].item).toCaseFolded();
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
    for (ItemOf<Widget>* item : added) batch.push_back({item, TextOf(*item).toCaseFolded(), false, false});
    std::stable_sort(batch.begin(), batch.end(), KeyLess<ItemOf<Widget>>);
    const std::vector<Entry<ItemOf<Widget>>> rows = TakeRows(list, widget);
    std::vector<Entry<ItemOf<Widget>>> merged;
    merged.reserve(rows.size() + batch.size());
    std::merge(rows.begin(), rows.end(), batch.begin(), batch.end(), std::back_inserter(merged), KeyLess<ItemOf<Widget>>);
    PutRows(list, widget, merged);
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
    if (!list->model.insertRow(row)) return -1;
    const QModelIndex cell = list->model.index(row, 0);
    list->model.setData(cell, value);
    list->model.setData(cell, qlonglong{0}, kDataRole);
    if (image) {
        list->model.setData(cell, *image, kImageRole);
        list->model.setData(cell, IconAt(SmallImages(*list), *image), Qt::DecorationRole);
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
    } else if (auto* icons = qobject_cast<QListWidget*>(&list->view)) {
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
    if (!list) return {};
    return list->model.index(item, subItem).data().toString().toStdU16String();
}

bool ListView::SetItemData(int item, std::intptr_t data) {
    const auto list = ListOf(Owner(), Id());
    if (!list) return false;
    const QModelIndex cell = list->model.index(item, 0);
    return cell.isValid() && list->model.setData(cell, static_cast<qlonglong>(data), kDataRole);
}

std::intptr_t ListView::GetItemData(int item) const {
    const auto list = ListOf(Owner(), Id());
    if (!list) return 0;
    return static_cast<std::intptr_t>(list->model.index(item, 0).data(kDataRole).toLongLong());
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
    const std::vector<Row> rows = RowsOf(*list);
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&rows, compare, context](std::size_t first, std::size_t second) {
        return compare(rows[first].data, rows[second].data, context) < 0;
    });
    Reorder(*list, rows, order);
    return true;
}

}  // namespace platform
