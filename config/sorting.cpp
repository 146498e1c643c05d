#include "config/sorting.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/collate.h"

namespace config {

namespace {

// The direction of the next tap, on whichever sortable view it comes.
bool ascendingNext = false;

// The rows' texts are read once, before the sort, and each row's item data is its index
// here while the sort runs: the comparison never reads the view as the view moves its rows.
struct SortContext {
    const std::vector<std::u16string>* texts = nullptr;
    bool ascending = false;
};

int CompareRows(std::intptr_t first, std::intptr_t second, std::intptr_t context) {
    const auto& sort = *reinterpret_cast<const SortContext*>(context);
    const std::u16string& a = (*sort.texts)[static_cast<std::size_t>(first)];
    const std::u16string& b = (*sort.texts)[static_cast<std::size_t>(second)];
    return sort.ascending ? platform::lstrcmpW(a, b) : platform::lstrcmpW(b, a);
}

}  // namespace

std::intptr_t SortByColumn(platform::ListView& view, const platform::Notification& tap) {
    const bool ascending = std::exchange(ascendingNext, !ascendingNext);
    const int rows = view.GetItemCount();
    std::vector<std::u16string> texts;
    std::vector<std::intptr_t> data;
    texts.reserve(static_cast<std::size_t>(rows));
    data.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        texts.push_back(view.GetItemText(row, tap.subItem));
        data.push_back(view.GetItemData(row));
        view.SetItemData(row, row);
    }
    const SortContext context{&texts, ascending};
    view.SortItems(CompareRows, reinterpret_cast<std::intptr_t>(&context));
    for (int row = 0; row < rows; ++row) {
        view.SetItemData(row, data[static_cast<std::size_t>(view.GetItemData(row))]);
    }
    return 0;
}

}  // namespace config
