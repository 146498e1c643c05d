// The dialog's controls as each back end shows them: the same tables run against the fake
// dialog and against the Qt one, so that a test that passes on the fake describes what the
// program shows on Linux.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/collate.h"
#include "platform/dialog.h"
#include "platform/dialog_contract_test.h"

namespace {

using namespace platform;
using Texts = std::vector<std::u16string>;

// A new control needs an id here, a row in kControls, a member in ContractDialog and a place in
// Objects(), whose array size is written out.
constexpr int kLabel = 301;
constexpr int kEdit = 302;
constexpr int kApply = 303;
constexpr int kLater = 304;   // a button that starts hidden
constexpr int kReport = 305;  // list views: single selection, several, sorted, sorted small icons
constexpr int kMulti = 306;
constexpr int kSorted = 307;
constexpr int kIcons = 308;
constexpr int kTabs = 309;

// The tests pick views by the styles set here: kReport and kIcons have LVS_SINGLESEL, kSorted and
// kIcons have LVS_SORTASCENDING, and kMulti has neither. Only kLater starts hidden. The four views
// stand side by side, 40 units wide each, and end at y 148, just above the tabs at 150.
constexpr ControlTemplate kControls[] = {
    {kLabel, ControlKind::Static, u"Seconds", {4, 4, 40, 10}, SS_LEFT, true},
    {kEdit, ControlKind::Edit, u"", {46, 2, 30, 14}, WS_BORDER | WS_TABSTOP, true},
    {kApply, ControlKind::Button, u"Apply", {80, 2, 36, 14}, WS_TABSTOP, true},
    {kLater, ControlKind::Button, u"Later", {120, 2, 36, 14}, WS_TABSTOP, false},
    {kReport, ControlKind::ListView, u"", {0, 20, 40, 128}, WS_BORDER | LVS_REPORT | LVS_SINGLESEL, true},
    {kMulti, ControlKind::ListView, u"", {40, 20, 40, 128}, WS_BORDER | LVS_REPORT, true},
    {kSorted, ControlKind::ListView, u"", {80, 20, 40, 128}, WS_BORDER | LVS_REPORT | LVS_SORTASCENDING, true},
    {kIcons, ControlKind::ListView, u"", {120, 20, 40, 128},
     WS_BORDER | LVS_SMALLICON | LVS_SINGLESEL | LVS_SORTASCENDING, true},
    {kTabs, ControlKind::TabControl, u"", {0, 150, 160, 14}, TCS_BOTTOM, true},
};
// Dialog keeps a reference to its template and the template a span of the controls, so both live
// at namespace scope, longer than any dialog. The height of 165 takes in the tabs, which end at
// 150 + 14 = 164.
constexpr DialogTemplate kTemplate{400, 160, 165, u"Contract Dialog", kControls};

// A header tap as the program answers it: the rows by the text of their first column, in
// the order of lstrcmpW, read by the row index that the item data holds.
struct TapSort {
    // A copy of the texts as they stood before the sort; a row's item data is its index in here.
    Texts texts;
};

int ByText(std::intptr_t first, std::intptr_t second, std::intptr_t context) {
    // The context is the address of a TapSort, and both item data must be indexes into its texts.
    // SortByText sets up the two together.
    const Texts& texts = reinterpret_cast<const TapSort*>(context)->texts;
    return lstrcmpW(texts[static_cast<std::size_t>(first)], texts[static_cast<std::size_t>(second)]);
}

void SortByText(ListView& view) {
    TapSort sort;
    for (int row = 0; row < view.GetItemCount(); ++row) {
        sort.texts.push_back(view.GetItemText(row, 0));
        // The item data is overwritten, so a view sorted this way loses what its rows held. The
        // numbering is done anew for each sort, because rows take their data along: b, c, a get 0,
        // 1, 2, and after the sort a, b, c carry 2, 0, 1.
        view.SetItemData(row, row);
    }
    // `sort` is a local, so its address is good only for the length of this call; the comparison
    // must not be kept for later.
    view.SortItems(ByText, reinterpret_cast<std::intptr_t>(&sort));
}

// A dialog with one object for each control of the template. Its constructor fills the message
// table, the first data exchange binds the objects, and only then can a test work on them. What
// the handlers see is kept in plain public members for the tests to read.
class ContractDialog : public Dialog {
public:
    ContractDialog() : Dialog(kTemplate) {
        Messages().OnClicked(kLater, [this] { ++laterClicks; });
        // The small-icon view is left out, as it gets no columns in these tests. The view is
        // captured as a pointer by value, since the loop variable is gone when a tap arrives.
        for (ListView* view : {&report, &multi, &sorted}) {
            Messages().OnNotify(view->Id(), Notify::LVN_COLUMNCLICK, [this, view](const Notification& tap) {
                // The tap is noted before the optional sort, so `taps` holds the order of arrival
                // in both modes.
                taps.emplace_back(tap.id, tap.subItem);
                if (sortOnTap) SortByText(*view);
                return std::intptr_t{0};
            });
        }
    }

    ListView& View(int id) {
        for (ListView* view : {&report, &multi, &sorted, &icons}) {
            if (view->Id() == id) return *view;
        }
        // ADD_FAILURE marks the test as failed but does not stop it, so some valid reference must
        // still be returned; the report view stands in.
        ADD_FAILURE() << "no list view " << id;
        return report;
    }

    ControlObject& Object(int id) {
        for (ControlObject* object : Objects()) {
            if (object->Id() == id) return *object;
        }
        ADD_FAILURE() << "no control " << id;
        return label;
    }

    Static label{kLabel};
    Edit edit{kEdit};
    Button apply{kApply};
    Button later{kLater};
    ListView report{kReport};
    ListView multi{kMulti};
    ListView sorted{kSorted};
    ListView icons{kIcons};
    TabControl tabs{kTabs};

    // Off unless a test asks for it, so that the column tap tests can show that a view does not
    // reorder itself.
    bool sortOnTap = false;
    int laterClicks = 0;
    std::vector<std::pair<int, int>> taps;  // view, column

protected:
    bool OnInitDialog() override {
        // The base comes first: its load binds the control objects, and using an unbound one
        // aborts the program. Initialised is called only after that, with every object bound.
        const bool focus = Dialog::OnInitDialog();
        dialog_contract::Initialised(*this);
        return focus;
    }

    void DoDataExchange(DataExchange& exchange) override {
        // Objects are bound here and no values exchanged, so a run of this exchange has nothing to
        // reject.
        for (ControlObject* object : Objects()) exchange.Control(*object);
    }

private:
    // The size must match the list. With a larger size the spare places would be null pointers,
    // which the loops over Objects() dereference.
    std::array<ControlObject*, 9> Objects() {
        return {&label, &edit, &apply, &later, &report, &multi, &sorted, &icons, &tabs};
    }
};

// Runs a fresh dialog with `act` as its user.
template <typename Act>
void RunDialog(Act act) {
    // Each run has its own dialog, so rows, taps and click counts start empty. The lambda refers
    // to locals of this call, so it must not be run after Run has returned.
    ContractDialog dialog;
    dialog_contract::Run(dialog, [&dialog, &act](dialog_contract::User& user) { act(dialog, user); });
}

Texts RowTexts(const ListView& view) {
    Texts texts;
    for (int row = 0; row < view.GetItemCount(); ++row) texts.push_back(view.GetItemText(row, 0));
    return texts;
}

std::vector<int> SelectedRows(const ListView& view) {
    std::vector<int> rows;
    // The search begins after the row it is given, so -1 takes in row 0, and passing each find
    // back moves the loop on. The result is thus in ascending order, whatever the order of the
    // taps.
    for (int row = view.GetNextItem(-1, LVNI_SELECTED); row != -1; row = view.GetNextItem(row, LVNI_SELECTED)) {
        rows.push_back(row);
    }
    return rows;
}

// A view's rows as values to compare: text, item data and whether the row is selected.
std::vector<std::tuple<std::u16string, std::intptr_t, bool>> RowValues(const ListView& view) {
    // The selection is read once, before the loop, and each row is then looked up in it.
    const std::vector<int> selected = SelectedRows(view);
    std::vector<std::tuple<std::u16string, std::intptr_t, bool>> values;
    for (int row = 0; row < view.GetItemCount(); ++row) {
        values.emplace_back(view.GetItemText(row, 0), view.GetItemData(row),
                            std::find(selected.begin(), selected.end(), row) != selected.end());
    }
    return values;
}

void Append(ListView& view, const Texts& texts) {
    // The count is read again for every text, so each goes behind the one before it. A view kept
    // sorted ignores the index and places the text itself.
    for (const std::u16string& text : texts) view.InsertItem(view.GetItemCount(), text);
}

template <typename Param>
class ContractTest : public ::testing::TestWithParam<Param> {
protected:
    // Runs before every case of a table. The plain TEST functions below do not use this fixture
    // and so call ResetDevice themselves.
    void SetUp() override { dialog_contract::ResetDevice(); }
};

// GoogleTest builds the test's name from the label, so labels must be unique within a suite and
// made of letters, digits and underscores only.
const auto kLabelOf = [](const auto& test) { return std::string(test.param.label); };

// --- Texts and visibility -------------------------------------------------------------------

struct TextCase {
    const char* label;
    int id;
    std::u16string text;
};

using DialogText = ContractTest<TextCase>;

// WM_SETTEXT keeps every character, of every kind of control.
TEST_P(DialogText, GetWindowTextGivesBackWhatSetWindowTextGave) {
    const TextCase& row = GetParam();
    RunDialog([&row](ContractDialog& dialog, dialog_contract::User&) {
        // Looked up through Object and not View, because the table covers controls of every kind.
        ControlObject& object = dialog.Object(row.id);
        object.SetWindowText(row.text);
        EXPECT_EQ(object.GetWindowText(), row.text);
    });
}

// StaticEmptied shows that an empty text replaces "Seconds" and is not passed over. The two-line
// case wants \r\n back as the same two characters, and the hidden button takes its text while it
// is not shown.
INSTANTIATE_TEST_SUITE_P(Texts, DialogText,
                         ::testing::Values(TextCase{"Static", kLabel, u"new a1"},
                                           TextCase{"StaticOfTwoLines", kLabel, u"two\r\nlines"},
                                           TextCase{"StaticEmptied", kLabel, u""},
                                           TextCase{"Button", kApply, u"Go"},
                                           TextCase{"HiddenButton", kLater, u"new a1"},
                                           TextCase{"Edit", kEdit, u"12"},
                                           TextCase{"EditCyrillic", kEdit, u"Секунды"},
                                           TextCase{"TabControl", kTabs, u"pages"},
                                           TextCase{"ListView", kSorted, u"new a1"}),
                         kLabelOf);

struct VisibilityCase {
    const char* label;
    int id;
    // Must agree with the visible flag of the control's row in kControls.
    bool shownAtStart;
};

using DialogVisibility = ContractTest<VisibilityCase>;

TEST_P(DialogVisibility, ShowWindowHidesAndShowsWhatTheUserSees) {
    const VisibilityCase& row = GetParam();
    RunDialog([&row](ContractDialog& dialog, dialog_contract::User& user) {
        ControlObject& object = dialog.Object(row.id);
        // Every state is checked twice, as the object reports it and as the user sees it, so a
        // flag that changes only on one side fails.
        EXPECT_EQ(object.IsWindowVisible(), row.shownAtStart);
        EXPECT_EQ(user.Visible(row.id), row.shownAtStart);
        // For the button hidden at the start this hides it a second time, which must change
        // nothing.
        object.ShowWindow(SW_HIDE);
        EXPECT_FALSE(object.IsWindowVisible());
        EXPECT_FALSE(user.Visible(row.id));
        object.ShowWindow(SW_SHOW);
        EXPECT_TRUE(object.IsWindowVisible());
        EXPECT_TRUE(user.Visible(row.id));
    });
}

INSTANTIATE_TEST_SUITE_P(Controls, DialogVisibility,
                         ::testing::Values(VisibilityCase{"Static", kLabel, true},
                                           VisibilityCase{"Edit", kEdit, true},
                                           VisibilityCase{"ButtonHiddenAtStart", kLater, false},
                                           VisibilityCase{"TabControl", kTabs, true},
                                           VisibilityCase{"ReportView", kReport, true},
                                           VisibilityCase{"SmallIconView", kIcons, true}),
                         kLabelOf);

// The button is hidden in the template, so the click can only land after ShowWindow. The count
// must be exactly 1: the handler ran, and ran once.
TEST(DialogVisibilityOfAButton, AButtonShownAfterTheStartCanBeTapped) {
    dialog_contract::ResetDevice();
    RunDialog([](ContractDialog& dialog, dialog_contract::User& user) {
        dialog.later.ShowWindow(SW_SHOW);
        user.Click(kLater);
        EXPECT_EQ(dialog.laterClicks, 1);
    });
}

// --- Rows of views kept sorted ----------------------------------------------------------------

struct SortedInsertCase {
    const char* label;
    Texts inserted;           // one by one, each given its number from 1 as item data
    std::vector<int> places;  // where each went
    Texts rows;
    std::vector<std::intptr_t> data;  // the rows' item data at the end
};

using DialogSortedInsert = ContractTest<SortedInsertCase>;

// The index asked for counts for nothing in a view kept sorted.
TEST_P(DialogSortedInsert, PlacesEachRowByTheCollationAfterEqualOnes) {
    const SortedInsertCase& row = GetParam();
    RunDialog([&row](ContractDialog& dialog, dialog_contract::User&) {
        // Both views with LVS_SORTASCENDING run the same cases, so the report and the small-icon
        // view must place rows alike.
        for (ListView* view : {&dialog.sorted, &dialog.icons}) {
            SCOPED_TRACE(view->Id());
            std::vector<int> places;
            std::intptr_t data = 1;
            for (const std::u16string& text : row.inserted) {
                // The index asked for alternates between 0 and 99, the front and far past the end;
                // neither may show in the result.
                places.push_back(view->InsertItem(places.size() % 2 == 0 ? 0 : 99, text));
                // The number goes to the row at the returned place, so a wrong place shows up
                // again in the data compared at the end.
                view->SetItemData(places.back(), data++);
            }
            EXPECT_EQ(places, row.places);
            EXPECT_EQ(RowTexts(*view), row.rows);
            std::vector<std::intptr_t> rowData;
            for (int r = 0; r < view->GetItemCount(); ++r) rowData.push_back(view->GetItemData(r));
            EXPECT_EQ(rowData, row.data);
        }
    });
}

// The first case step by step: b goes to 0, d to 1, a to 0, c to 2, and the second b to 2, after
// the equal b at 1. The rows are then a, b, b, c, d, and their numbers of arrival 3, 1, 5, 4, 2.
// In DigitsAreLetters a10 comes before a9, because the digit 1 is compared with the digit 9 and
// not the number 10 with 9.
INSTANTIATE_TEST_SUITE_P(
    Inserts, DialogSortedInsert,
    ::testing::Values(
        SortedInsertCase{"EqualTextsStandInTheOrderTheyCame", {u"b", u"d", u"a", u"c", u"b"}, {0, 1, 0, 2, 2},
                         {u"a", u"b", u"b", u"c", u"d"}, {3, 1, 5, 4, 2}},
        SortedInsertCase{"CaseCountsForNothing", {u"pear", u"Apple", u"fig", u"banana", u"Cherry"}, {0, 0, 1, 1, 2},
                         {u"Apple", u"banana", u"Cherry", u"fig", u"pear"}, {2, 4, 5, 3, 1}},
        SortedInsertCase{"CaseVariantsAreEqual", {u"b.exe", u"B.exe", u"a.exe", u"A.exe"}, {0, 1, 0, 1},
                         {u"a.exe", u"A.exe", u"b.exe", u"B.exe"}, {3, 4, 1, 2}},
        SortedInsertCase{"AccentsCount", {u"cafes", u"café", u"cafe"}, {0, 0, 0}, {u"cafe", u"café", u"cafes"},
                         {3, 2, 1}},
        SortedInsertCase{"DigitsAreLetters", {u"a9", u"a10", u"a1"}, {0, 0, 0}, {u"a1", u"a10", u"a9"}, {3, 2, 1}}),
    kLabelOf);

struct BatchCase {
    const char* label;
    Texts existing;  // inserted one by one, numbered by their data, the last row selected
    Texts batch;
    Texts rows;
};

using DialogSortedBatch = ContractTest<BatchCase>;

TEST_P(DialogSortedBatch, InsertItemsLeavesTheViewAsTheSameInsertItemCallsWould) {
    const BatchCase& row = GetParam();
    RunDialog([&row](ContractDialog& dialog, dialog_contract::User& user) {
        for (ListView* view : {&dialog.sorted, &dialog.icons}) {
            SCOPED_TRACE(view->Id());
            // Called twice to give both ways of inserting the same start. The selected last row
            // shows whether a selection moves with its row when others are put before it; an empty
            // view has no row to select.
            const auto fill = [&] {
                view->DeleteAllItems();
                std::intptr_t data = 1;
                for (const std::u16string& text : row.existing) view->SetItemData(view->InsertItem(0, text), data++);
                if (!row.existing.empty()) user.SelectRows(view->Id(), {view->GetItemCount() - 1});
            };
            fill();
            for (const std::u16string& text : row.batch) view->InsertItem(0, text);
            // These are copies of the values, so refilling the view below does not touch them.
            const auto oneByOne = RowValues(*view);
            fill();
            EXPECT_EQ(view->InsertItems(row.batch), static_cast<int>(row.batch.size()));
            // The texts are compared with the table too, since a fault shared by both ways of
            // inserting would pass the comparison of the two alone.
            EXPECT_EQ(RowTexts(*view), row.rows);
            EXPECT_EQ(RowValues(*view), oneByOne);
        }
    });
}

// In the first case d, b, f are numbered 1, 2, 3 and stand as b, d, f with f selected. After the
// batch, b with data 2 comes before the new b and B, and f comes before F. The selected f has
// moved from row 2 to row 7, still with data 3. The empty batch must return 0 and leave rows, data
// and selection as they were.
INSTANTIATE_TEST_SUITE_P(
    Batches, DialogSortedBatch,
    ::testing::Values(BatchCase{"DuplicatesOfExistingTexts", {u"d", u"b", u"f"}, {u"F", u"a", u"b", u"e", u"B", u"a"},
                                {u"a", u"a", u"b", u"b", u"B", u"d", u"e", u"f", u"F"}},
                      BatchCase{"AnEmptyBatch", {u"c", u"a"}, {}, {u"a", u"c"}},
                      BatchCase{"IntoAnEmptyView", {}, {u"b", u"Z", u"a", u"C"}, {u"a", u"b", u"C", u"Z"}},
                      BatchCase{"CaseVariantsIntoAnEmptyView", {}, {u"b", u"Z", u"a", u"B"}, {u"a", u"b", u"B", u"Z"}}),
    kLabelOf);

// --- Rows of other views ----------------------------------------------------------------------

struct UnsortedInsertCase {
    const char* label;
    std::vector<std::pair<int, std::u16string>> inserted;  // index, text
    std::vector<int> places;
    Texts rows;
};

using DialogUnsortedInsert = ContractTest<UnsortedInsertCase>;

TEST_P(DialogUnsortedInsert, InsertsAtTheIndexAndAppendsPastTheEnd) {
    const UnsortedInsertCase& row = GetParam();
    RunDialog([&row](ContractDialog& dialog, dialog_contract::User&) {
        // The two views without LVS_SORTASCENDING, one with single and one with multiple
        // selection; the selection style must make no difference to where rows go.
        for (ListView* view : {&dialog.report, &dialog.multi}) {
            SCOPED_TRACE(view->Id());
            std::vector<int> places;
            for (const auto& [index, text] : row.inserted) places.push_back(view->InsertItem(index, text));
            EXPECT_EQ(places, row.places);
            EXPECT_EQ(RowTexts(*view), row.rows);
            EXPECT_EQ(view->GetItemCount(), static_cast<int>(row.rows.size()));
        }
    });
}

// An index past the end is brought back to the end, so 7 in a view of one row gives place 1, while
// a negative index is refused and adds no row. In Between, b is put at 1 and pushes c to 2.
// NoOrder would come out as a, b, B if the view sorted.
INSTANTIATE_TEST_SUITE_P(
    Inserts, DialogUnsortedInsert,
    ::testing::Values(UnsortedInsertCase{"AtTheFront", {{0, u"b"}, {0, u"a"}}, {0, 0}, {u"a", u"b"}},
                      UnsortedInsertCase{"PastTheEnd", {{0, u"x"}, {7, u"y"}}, {0, 1}, {u"x", u"y"}},
                      UnsortedInsertCase{"Between", {{0, u"a"}, {1, u"c"}, {1, u"b"}}, {0, 1, 1}, {u"a", u"b", u"c"}},
                      UnsortedInsertCase{"NegativeIndexFails", {{0, u"a"}, {-1, u"z"}}, {0, -1}, {u"a"}},
                      UnsortedInsertCase{"NoOrder", {{0, u"b"}, {1, u"B"}, {2, u"a"}}, {0, 1, 2}, {u"b", u"B", u"a"}}),
    kLabelOf);

TEST(DialogRows, ReadAndWriteOnlyInsideTheRows) {
    dialog_contract::ResetDevice();
    RunDialog([](ContractDialog& dialog, dialog_contract::User&) {
        ListView& view = dialog.multi;
        Append(view, {u"a", u"b", u"c"});
        EXPECT_TRUE(view.SetItemData(1, 0x1234));
        EXPECT_EQ(view.GetItemData(1), 0x1234);
        EXPECT_EQ(view.GetItemData(0), 0) << "a row starts without data";
        EXPECT_EQ(view.GetItemText(1, 0), u"b");
        EXPECT_EQ(view.GetItemText(1, 1), u"") << "no second column";
        // 3 is the first index past the three rows, 7 is further out and -1 lies before them.
        // Reading the data outside gives 0, the same as a row without data, so only SetItemData's
        // result tells that the row is missing.
        for (const int outside : {3, 7, -1}) {
            SCOPED_TRACE(outside);
            EXPECT_FALSE(view.SetItemData(outside, 1));
            EXPECT_EQ(view.GetItemData(outside), 0);
            EXPECT_EQ(view.GetItemText(outside, 0), u"");
        }
    });
}

TEST(DialogRows, InsertItemsAppendsToAViewNotKeptSortedAndKeepsItsRows) {
    dialog_contract::ResetDevice();
    RunDialog([](ContractDialog& dialog, dialog_contract::User& user) {
        ListView& view = dialog.multi;
        // x gets data 7 and is then pushed to row 1 by y, so row 0, selected below, is y.
        view.SetItemData(view.InsertItem(0, u"x"), 7);
        view.InsertItem(0, u"y");
        user.SelectRows(kMulti, {0});
        const Texts batch = {u"c", u"a", u"y"};
        EXPECT_EQ(view.InsertItems(batch), 3);
        // The batch stays in its own order, c, a, y, behind the rows already there. The second y
        // is a row of its own: it takes neither data nor selection from the first.
        const decltype(RowValues(view)) expected = {
            {u"y", 0, true}, {u"x", 7, false}, {u"c", 0, false}, {u"a", 0, false}, {u"y", 0, false}};
        EXPECT_EQ(RowValues(view), expected);
    });
}

// --- Selection --------------------------------------------------------------------------------

struct SelectionCase {
    const char* label;
    int id;
    std::vector<int> tapped;  // after row 0 was selected alone
    std::vector<int> selected;
};

using DialogSelection = ContractTest<SelectionCase>;

TEST_P(DialogSelection, IsSingleOrSeveralByStyleAndGetNextItemFollowsIt) {
    const SelectionCase& row = GetParam();
    RunDialog([&row](ContractDialog& dialog, dialog_contract::User& user) {
        ListView& view = dialog.View(row.id);
        // The texts are already in ascending order, so the sorted small-icon view has the same row
        // numbers as the others.
        Append(view, {u"a", u"b", u"c", u"d", u"e"});
        EXPECT_EQ(SelectedRows(view), std::vector<int>{}) << "nothing is selected at first";
        // Row 0 is selected first so that the next call has something to replace; in the cases
        // that do not tap row 0 again, it must be gone afterwards.
        user.SelectRows(row.id, {0});
        user.SelectRows(row.id, row.tapped);
        EXPECT_EQ(SelectedRows(view), row.selected) << "the rows before are unselected";
        EXPECT_EQ(view.GetNextItem(-1, LVNI_ALL), 0);
        EXPECT_EQ(view.GetNextItem(2, LVNI_ALL), 3);
        // 4 is the last of the five rows and 9 is outside the view; both end the search with -1.
        EXPECT_EQ(view.GetNextItem(4, LVNI_ALL), -1);
        EXPECT_EQ(view.GetNextItem(9, LVNI_ALL), -1);
        // Nothing selected may follow the last selected row. back() needs a value, so every case
        // must list at least one row in `selected`.
        EXPECT_EQ(view.GetNextItem(row.selected.back(), LVNI_SELECTED), -1);
    });
}

// With single selection the second tap replaces the first: rows 1 and 3 leave 3. With several, the
// taps 3 and 1 read back as 1, 3, because the search goes down the rows.
INSTANTIATE_TEST_SUITE_P(Views, DialogSelection,
                         ::testing::Values(SelectionCase{"SingleKeepsTheLastTapped", kReport, {1, 3}, {3}},
                                           SelectionCase{"SeveralInAnyOrder", kMulti, {3, 1}, {1, 3}},
                                           SelectionCase{"SeveralOfOne", kMulti, {2}, {2}},
                                           SelectionCase{"SeveralOfThree", kMulti, {1, 2, 4}, {1, 2, 4}},
                                           SelectionCase{"SmallIconsSingle", kIcons, {0, 2}, {2}}),
                         kLabelOf);

// --- Deleting ---------------------------------------------------------------------------------

struct DeleteCase {
    const char* label;
    int deleted;
    bool done;
    Texts rows;
    std::vector<std::intptr_t> data;
    std::vector<int> selected;
};

using DialogDelete = ContractTest<DeleteCase>;

// Rows a, b, c with data 1, 2, 3, and c selected.
TEST_P(DialogDelete, ShiftsLaterRowsWithTheirDataAndSelection) {
    const DeleteCase& row = GetParam();
    RunDialog([&row](ContractDialog& dialog, dialog_contract::User& user) {
        ListView& view = dialog.multi;
        Append(view, {u"a", u"b", u"c"});
        // Data starts at 1, so it can be mistaken neither for the row's index nor for the 0 of a
        // row without data.
        for (int r = 0; r < 3; ++r) view.SetItemData(r, r + 1);
        user.SelectRows(kMulti, {2});
        EXPECT_EQ(view.DeleteItem(row.deleted), row.done);
        EXPECT_EQ(RowTexts(view), row.rows);
        std::vector<std::intptr_t> data;
        for (int r = 0; r < view.GetItemCount(); ++r) data.push_back(view.GetItemData(r));
        EXPECT_EQ(data, row.data);
        EXPECT_EQ(SelectedRows(view), row.selected);
    });
}

// Deleting row 0 moves c from 2 to 1, and its data 3 and its selection go with it. Deleting c
// itself leaves nothing selected; the selection does not pass to a neighbour. For 3 and -1 the
// call gives false, and rows, data and selection stay as they were.
INSTANTIATE_TEST_SUITE_P(
    Rows, DialogDelete,
    ::testing::Values(DeleteCase{"First", 0, true, {u"b", u"c"}, {2, 3}, {1}},
                      DeleteCase{"Middle", 1, true, {u"a", u"c"}, {1, 3}, {1}},
                      DeleteCase{"TheSelected", 2, true, {u"a", u"b"}, {1, 2}, {}},
                      DeleteCase{"PastTheEnd", 3, false, {u"a", u"b", u"c"}, {1, 2, 3}, {2}},
                      DeleteCase{"Negative", -1, false, {u"a", u"b", u"c"}, {1, 2, 3}, {2}}),
    kLabelOf);

TEST(DialogDeleteAll, EmptiesTheViewAndMayBeRepeated) {
    dialog_contract::ResetDevice();
    RunDialog([](ContractDialog& dialog, dialog_contract::User&) {
        Append(dialog.multi, {u"a", u"b"});
        EXPECT_TRUE(dialog.multi.DeleteAllItems());
        EXPECT_EQ(dialog.multi.GetItemCount(), 0);
        EXPECT_EQ(dialog.multi.GetNextItem(-1, LVNI_ALL), -1);
        // The view is empty by now, and clearing it again still counts as a success.
        EXPECT_TRUE(dialog.multi.DeleteAllItems());
    });
}

// --- Sorting by a comparison ------------------------------------------------------------------

// The comparison of the sort: by data, ascending or descending; notes whether the rows stood
// at their old places all along, as the program's comparison reads them by index.
struct SortWatch {
    const ListView* view = nullptr;
    Texts before;
    bool descending = false;
    // Only ever set to true, so one comparison that finds the rows moved is enough to fail the
    // test.
    bool movedDuringSort = false;
};

int ByDataWatched(std::intptr_t first, std::intptr_t second, std::intptr_t context) {
    auto* watch = reinterpret_cast<SortWatch*>(context);
    // Reads the whole view at every comparison, which suits the few rows used here. A sort that
    // swaps rows in the view while it compares is caught at its next comparison.
    if (RowTexts(*watch->view) != watch->before) watch->movedDuringSort = true;
    // Built from comparisons and not from a difference, which could overflow or be cut when
    // narrowed to int. The result is -1, 0 or 1, so negating it is harmless.
    const int order = first < second ? -1 : first > second ? 1 : 0;
    return watch->descending ? -order : order;
}

struct SortCase {
    const char* label;
    std::vector<std::pair<std::u16string, std::intptr_t>> rows;  // text, data
    bool descending;
    std::vector<int> selected;  // before the sort
    Texts sorted;
    std::vector<int> selectedAfter;
};

using DialogSortItems = ContractTest<SortCase>;

TEST_P(DialogSortItems, OrdersByTheComparisonWithRowsInPlaceUntilItIsDone) {
    const SortCase& row = GetParam();
    RunDialog([&row](ContractDialog& dialog, dialog_contract::User& user) {
        ListView& view = dialog.multi;
        for (const auto& [text, data] : row.rows) view.SetItemData(view.InsertItem(view.GetItemCount(), text), data);
        user.SelectRows(kMulti, row.selected);
        // The texts are copied after the rows are filled in and before the sort, and the flag
        // starts false by its default.
        SortWatch watch{&view, RowTexts(view), row.descending};
        EXPECT_TRUE(view.SortItems(&ByDataWatched, reinterpret_cast<std::intptr_t>(&watch)));
        EXPECT_FALSE(watch.movedDuringSort);
        EXPECT_EQ(RowTexts(view), row.sorted);
        EXPECT_EQ(SelectedRows(view), row.selectedAfter);
        // A missing comparison must be refused with false and not called.
        EXPECT_FALSE(view.SortItems(nullptr, 0));
    });
}

// Descending: the data 2, 4, 1, 3 of b, d, a, c give d, c, b, a. The selected b and c, rows 0 and
// 3 before, are then at 2 and 1, read back as 1, 2. In the second case b and e both hold 10 and b
// stays first, so the sort must be stable; the selected c and d go from 2 and 3 to 4 and 2.
INSTANTIATE_TEST_SUITE_P(
    Sorts, DialogSortItems,
    ::testing::Values(SortCase{"Descending", {{u"b", 2}, {u"d", 4}, {u"a", 1}, {u"c", 3}}, true, {0, 3},
                               {u"d", u"c", u"b", u"a"}, {1, 2}},
                      SortCase{"EqualDataKeepTheirOrder", {{u"a", 30}, {u"b", 10}, {u"c", 40}, {u"d", 20}, {u"e", 10}},
                               false, {2, 3}, {u"b", u"e", u"d", u"a", u"c"}, {2, 4}},
                      SortCase{"OneRow", {{u"only", 5}}, false, {0}, {u"only"}, {0}}),
    kLabelOf);

// --- Column taps ------------------------------------------------------------------------------

struct ColumnCase {
    const char* label;
    int id;
};

using DialogColumnTap = ContractTest<ColumnCase>;

TEST_P(DialogColumnTap, ReachesTheHandlerWithTheColumnAndSortsNothingByItself) {
    const int id = GetParam().id;
    RunDialog([id](ContractDialog& dialog, dialog_contract::User& user) {
        ListView& view = dialog.View(id);
        EXPECT_EQ(view.InsertColumn(0, u"Name", LVCFMT_LEFT, 30), 0);
        // There is one column so far, so the index 9 is brought back to 1. The refused -1 below
        // adds none, which leaves columns 0 and 1 for the taps.
        EXPECT_EQ(view.InsertColumn(9, u"Size", LVCFMT_LEFT, 20), 1) << "past the end appends";
        EXPECT_EQ(view.InsertColumn(-1, u"None", LVCFMT_LEFT, 20), -1);
        Append(view, {u"b", u"c", u"a"});
        // Read back from the view and not taken from the list above, because the sorted view holds
        // a, b, c already.
        const Texts before = RowTexts(view);
        // Column 1 is tapped before column 0, so a handler that was always given 0, or notes in
        // the wrong order, fails the comparison below.
        user.ClickColumn(view.Id(), 1);
        user.ClickColumn(view.Id(), 0);
        EXPECT_EQ(dialog.taps, (std::vector<std::pair<int, int>>{{view.Id(), 1}, {view.Id(), 0}}));
        EXPECT_EQ(RowTexts(view), before);
    });
}

INSTANTIATE_TEST_SUITE_P(Views, DialogColumnTap,
                         ::testing::Values(ColumnCase{"SingleSelection", kReport}, ColumnCase{"Several", kMulti},
                                           ColumnCase{"KeptSorted", kSorted}),
                         kLabelOf);

struct TapOrderCase {
    const char* label;
    Texts rows;
    Texts sorted;
};

using DialogTapOrder = ContractTest<TapOrderCase>;

// A header tap orders the rows as lstrcmpW does, on either back end.
TEST_P(DialogTapOrder, SortsTheRowsByTheLocalesCollation) {
    const TapOrderCase& row = GetParam();
    RunDialog([&row](ContractDialog& dialog, dialog_contract::User& user) {
        // The view itself keeps no order; with this flag the tap handler calls SortByText, and the
        // result comes from lstrcmpW through SortItems.
        dialog.sortOnTap = true;
        dialog.multi.InsertColumn(0, u"Name", LVCFMT_LEFT, 50);
        Append(dialog.multi, row.rows);
        user.ClickColumn(kMulti, 0);
        EXPECT_EQ(RowTexts(dialog.multi), row.sorted);
    });
}

// Case decides only between texts that are otherwise equal: a.exe comes before A.exe, but both
// before b.exe. An accent weighs less than a further letter, so café stands after cafe and still
// before cafes. The input has the equal letters apart or in the wrong order, so leaving the rows
// alone would fail.
INSTANTIATE_TEST_SUITE_P(
    Orders, DialogTapOrder,
    ::testing::Values(TapOrderCase{"LettersBeforeCase", {u"b.exe", u"B.exe", u"a.exe", u"A.exe"},
                                   {u"a.exe", u"A.exe", u"b.exe", u"B.exe"}},
                      TapOrderCase{"CapitalsAmongSmallLetters", {u"Zeta.exe", u"alpha.exe", u"Beta.exe"},
                                   {u"alpha.exe", u"Beta.exe", u"Zeta.exe"}},
                      TapOrderCase{"AccentAfterTheBareLetter", {u"cafés", u"café", u"cafe", u"cafes"},
                                   {u"cafe", u"café", u"cafes", u"cafés"}}),
    kLabelOf);

// --- The one ordering rule ----------------------------------------------------------------------

struct CollationCase {
    const char* label;
    std::u16string first;
    std::u16string second;
    // Expected signs are -1, 0 or 1 and hold for first against second; the test derives the
    // swapped case by negating them.
    int ignoringCase;  // the sign of lstrcmpiW
    int withCase;      // the sign of lstrcmpW
};

using DialogCollation = ContractTest<CollationCase>;

// Reduces a comparison to -1, 0 or 1, because only its sign has a meaning: 7 gives 1, -3 gives -1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST_P(DialogCollation, SortedViewsAndHeaderTapsOrderAlike) {
    const CollationCase& row = GetParam();
    // No dialog is needed here: the functions are compared directly. Each is also called with its
    // arguments swapped, which must turn the sign, or a sort that relies on it would have no fixed
    // order.
    EXPECT_EQ(Sign(lstrcmpiW(row.first, row.second)), row.ignoringCase);
    EXPECT_EQ(Sign(lstrcmpiW(row.second, row.first)), -row.ignoringCase);
    EXPECT_EQ(Sign(lstrcmpW(row.first, row.second)), row.withCase);
    EXPECT_EQ(Sign(lstrcmpW(row.second, row.first)), -row.withCase);
    // Keys order as the comparison that they stand for.
    EXPECT_EQ(Sign(SortKey(row.first).compare(SortKey(row.second))), row.ignoringCase);
}

// Where the two columns differ, the views differ too: a.exe and A.exe are equal to lstrcmpiW, so a
// sorted view keeps them as they came, while a header tap puts a.exe first. In the other pairs
// both functions agree, and a text that begins another one comes before it.
INSTANTIATE_TEST_SUITE_P(
    Pairs, DialogCollation,
    ::testing::Values(CollationCase{"SameText", u"x.exe", u"x.exe", 0, 0},
                      CollationCase{"LettersBeforeCase", u"apple", u"Banana", -1, -1},
                      CollationCase{"CaseOnly", u"a.exe", u"A.exe", 0, -1},
                      CollationCase{"CyrillicCaseOnly", u"яблоко", u"Яблоко", 0, -1},
                      CollationCase{"AccentAfterTheBareLetter", u"cafe", u"café", -1, -1},
                      CollationCase{"AccentBeforeTheNextLetter", u"café", u"cafes", -1, -1},
                      CollationCase{"PrefixFirst", u"app", u"app.exe", -1, -1},
                      CollationCase{"DigitsOneByOne", u"a10", u"a9", -1, -1}),
    kLabelOf);

}  // namespace
