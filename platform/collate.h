// Comparison of texts as the user's language orders them: one rule for every view and both
// back ends. The letters decide first, without regard to case; case decides only between
// texts whose letters are the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// lstrcmpW: negative when `first` sorts before `second`, positive when after, 0 only for the
// same text. Letter case counts: texts that differ only in case are ordered, never equal.
// Wherever lstrcmpiW orders two texts, this orders them the same way.
int lstrcmpW(std::u16string_view first, std::u16string_view second);

// lstrcmpiW: the same order without regard to letter case; 0 for texts that differ only in
// case. A list view kept sorted (LVS_SORTASCENDING) orders its rows by it.
int lstrcmpiW(std::u16string_view first, std::u16string_view second);

// Where a view kept sorted puts a new row of `text` among its `count` rows, whose texts
// `textAt(row)` gives: after every row that does not sort after it, so that rows of equal
// texts stand in the order they came in.
template <typename TextAt>
std::size_t SortedPlace(std::size_t count, std::u16string_view text, TextAt textAt) {
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (lstrcmpiW(text, textAt(middle)) < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// The text's place in lstrcmpiW's order as bytes: two keys compare as their texts do. A batch
// on its way into a view kept sorted is ordered by its keys, made once per row, with a stable
// sort and merge that leave the rows as SortedPlace would have put them one by one.
std::string SortKey(std::u16string_view text);

}  // namespace platform
