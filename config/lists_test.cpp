// The two list pages through the fake device: the application scan, the list editor on the
// Exceptions and the Processes page, the process refresh and the header taps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "config/config_dialog.h"
#include "config/dialog_template.h"
#include "platform/dialog.h"
#include "platform/fake/device.h"
#include "platform/fake/dialog.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "store/settings.h"

namespace {

using namespace config;
using Texts = std::vector<std::u16string>;

// The expected texts are spelled out here, not taken from the program's own constants, so a
// changed wording in the program fails the comparisons below.
const std::u16string kWarning = u"ВНИМАНИЕ";
const std::u16string kNoName = u"Не возможно добавить в исключения";
const std::u16string kAlreadyListed = u"Этот приложение уже находится в списке исключений";
const std::u16string kDeleting = u"Удаление";
const std::u16string kNothingSelected = u"Нет выбранных элементов";

constexpr int kExceptionsTab = 1;
constexpr int kProcessesTab = 2;

// Value names and "Index" are decimal text in the registry, so counts and positions pass through
// here. The cast narrows to 32 bits, far above the list sizes used in these tests.
std::u16string Number(std::size_t n) { return platform::Itow(static_cast<std::int32_t>(n)); }

// Entries are numbered from 1: {A, B} gives Index "2", "1" = A and "2" = B. Values beyond the new
// count are not removed, so storing a shorter list over a longer one would trip the last check of
// StoredList.
void StoreList(std::u16string_view subkey, const Texts& entries) {
    fake::SetText(subkey, store::kIndexValue, Number(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) fake::SetText(subkey, Number(i + 1), entries[i]);
}

// The stored list "1".."Index"; a missing entry reads as "<missing>", and a value past the
// last entry fails the test.
Texts StoredList(std::u16string_view subkey) {
    const auto index = fake::Text(subkey, store::kIndexValue);
    if (!index) {
        // ADD_FAILURE reports without leaving the function. The ASSERT macros return no value and
        // would not compile in a function that returns a list.
        ADD_FAILURE() << "no Index";
        return {};
    }
    const std::int32_t count = platform::Wtol(*index);
    Texts list;
    for (std::int32_t k = 1; k <= count; ++k) {
        list.push_back(fake::Text(subkey, platform::Itow(k)).value_or(u"<missing>"));
    }
    // A Delete from {A, B, C} that lowered Index to 2 but left "3" behind is caught here. Only the
    // one value right after the list is probed, not those further on.
    EXPECT_FALSE(fake::Text(subkey, platform::Itow(count + 1)).has_value()) << "a value after the last entry";
    return list;
}

Texts Reversed(Texts texts) {
    std::reverse(texts.begin(), texts.end());
    return texts;
}

// Keeps the changes of registry values from the event log, in the order they happened. The log
// also holds what came before, so the tests clear it just before the action they measure.
std::vector<std::string> RegistryWrites() {
    std::vector<std::string> writes;
    for (const auto& event : fake::Events()) {
        if (event.starts_with("RegSetValue") || event.starts_with("RegDeleteValue")) writes.push_back(event);
    }
    return writes;
}

// The parts of a page that a test drives.
struct Page {
    int tab;
    // Add takes the text of this view's selected row; `target` is the view that shows the stored
    // list under `subkey`.
    int source;
    int target;
    int add;
    int remove;
    std::u16string_view subkey;
};

constexpr Page kExceptionsPage{kExceptionsTab, IDC_ALL_APPS, IDC_EXCEPTIONS, IDC_ADD_EXCEPTION,
                               IDC_DELETE_EXCEPTION, store::kExceptionsKey};
constexpr Page kProcessesPage{kProcessesTab, IDC_PROCESSES, IDC_WATCH, IDC_ADD_WATCH, IDC_DELETE_WATCH,
                              store::kWatchKey};

// Any tab other than the Exceptions tab gives the Processes page, so the case tables must use one
// of the two constants above.
const Page& PageOf(int tab) { return tab == kExceptionsTab ? kExceptionsPage : kProcessesPage; }

// The base of all the tests here. A test seeds the fake registry, files and processes first,
// because the dialog reads its lists when it starts, then drives the real ConfigDialog inside Run.
// Rows and their item data can be read only while the dialog is open, so the scripts copy out what
// is checked afterwards.
class ListPagesTest : public ::testing::Test {
protected:
    // The fake's state is shared by the whole process, so the reset comes first and the keys are
    // written after it. Both lists start with Index 0, and a test that needs entries stores its
    // own over them.
    void SetUp() override {
        fake::Reset();
        fake::SetText(store::kSettingsKey, store::kTimeValue, u"120");
        fake::CreateKey(store::kMemoryKey);
        StoreList(store::kExceptionsKey, {});
        StoreList(store::kWatchKey, {});
    }

    // The script is registered before DoModal because it runs while the dialog is open. It has
    // finished when Run returns, which is why scripts may capture a test's locals by reference.
    // The row maps exceptionsRows and watchRows are globals and outlive the dialog; the next
    // start's fill clears their ids but keeps the counter running.
    static void Run(std::function<void(fake::DialogDriver&)> user) {
        fake::OnDialog(std::move(user));
        ConfigDialog dialog;
        dialog.DoModal();
    }

    // Taps the view's header until it shows `order`; at most two taps, one per direction.
    static void TapUntil(fake::DialogDriver& d, int view, const Texts& order) {
        // The sort direction is shared by the views and carries over from earlier tests in the
        // process, so the wanted order may come with the first tap or the second. A view that
        // already shows it is not tapped.
        for (int tap = 0; tap < 2 && d.RowTexts(view) != order; ++tap) d.ClickColumn(view, 0);
        // A failed ASSERT leaves only this helper; the calling script goes on with the wrong
        // order.
        ASSERT_EQ(d.RowTexts(view), order);
    }

    // The step showed `box`, owned by the dialog, and nothing else; or no box at all.
    static void ExpectBox(const std::optional<fake::Box>& box, std::optional<platform::WindowId> window) {
        const auto boxes = fake::Boxes();
        // The count is asserted, not just expected, because the lines below read boxes[0].
        ASSERT_EQ(boxes.size(), box ? 1U : 0U);
        if (!box) return;
        // The owner is compared with `window`, not with `box->owner`: the case tables are built
        // before any dialog exists and leave that field empty.
        EXPECT_EQ(boxes[0].owner, window);
        EXPECT_EQ(boxes[0].text, box->text);
        EXPECT_EQ(boxes[0].caption, box->caption);
        EXPECT_EQ(boxes[0].type, box->type);
    }

    // Every row of the view still names, by its item data, the stored entry it shows.
    static void ExpectRowsInStep(const fake::DialogDriver& d, const Page& page) {
        // Checks a one-to-one match of rows and entries, whatever the order on screen. With {d, b,
        // a, c} stored and ids 0 to 3 given in that order, the row "a" carries 2 even when a sort
        // has put it on top, and stored[2] is "a".
        const Texts stored = StoredList(page.subkey);
        const auto rows = d.Rows(page.target);
        ASSERT_EQ(rows.size(), stored.size());
        // The map is the program's own global, looked at directly. It has to be as long as the
        // stored list, since an id's position in it is the entry's position in the registry.
        const auto& ids = (page.subkey == store::kExceptionsKey ? exceptionsRows : watchRows).ids;
        ASSERT_EQ(ids.size(), stored.size());
        std::vector<bool> seen(stored.size(), false);
        for (const auto& row : rows) {
            const auto entry = std::find(ids.begin(), ids.end(), row.data);
            // Going on with the end iterator would give a position one past the list and index
            // `seen` and `stored` out of range.
            ASSERT_NE(entry, ids.end()) << "a row of no stored entry";
            const auto position = static_cast<std::size_t>(entry - ids.begin());
            // Together with the equal sizes this proves that no entry lacks a row. Comparing texts
            // alone would let two rows of the same name share one id.
            EXPECT_FALSE(seen[position]) << "two rows for one entry";
            seen[position] = true;
            EXPECT_EQ(row.text, stored[position]);
        }
    }
};

// --- The application scan ------------------------------------------------------------------

struct ScanCase {
    const char* label;
    Texts files;  // device paths; their folders are made with them
    Texts links;
    // How often Refresh is tapped, each tap being one whole scan.
    int presses;
    // The expected rows in the view's own order, top to bottom.
    Texts rows;
};

// GoogleTest finds this overload through the argument's namespace and prints the label for a
// failing case; without it the report would show the struct's raw bytes.
void PrintTo(const ScanCase& test, std::ostream* out) { *out << test.label; }

class ScanTest : public ListPagesTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTest, ListsEveryExecutableInNameOrderWithTheItemImage) {
    const ScanCase& c = GetParam();
    // Files and links stand before the dialog opens, but the view stays empty until the first tap
    // on Refresh.
    for (const auto& file : c.files) fake::AddFile(file);
    for (const auto& link : c.links) fake::AddLink(link);
    std::vector<fake::ListRow> rows;
    Run([&](fake::DialogDriver& d) {
        d.SelectTab(kExceptionsTab);
        // Counted once the dialog is open, so handles that the dialog itself holds are in both
        // numbers and only one left behind by a scan makes a difference.
        const std::size_t handles = fake::OpenHandles();
        for (int press = 0; press < c.presses; ++press) d.Click(IDC_REFRESH);
        EXPECT_EQ(fake::OpenHandles(), handles) << "an enumeration was left open";
        // Each scan shows the wait cursor once, however many folders it enters.
        EXPECT_EQ(d.WaitCursorCount(), c.presses);
        rows = d.Rows(IDC_ALL_APPS);
    });
    Texts texts;
    for (const auto& row : rows) {
        texts.push_back(row.text);
        // The scan inserts its names with image index 0, unlike the stored lists, whose rows are
        // text only.
        EXPECT_EQ(row.image, 0);
    }
    EXPECT_EQ(texts, c.rows);
    EXPECT_TRUE(fake::Boxes().empty());
}

const std::u16string kFolder252(252, u'd');  // "\" + 252 + "\*.exe": 259 characters and the NUL
// One character more: the pattern takes 260 characters and the NUL, which is just past the limit.
const std::u16string kFolder253(253, u'd');
// This folder's own pattern is 1 + 240 + 6 = 247 characters and fits. A subfolder of 20 letters
// brings it to 1 + 240 + 1 + 20 + 6 = 268, so the subfolder is skipped while its parent is still
// listed.
const std::u16string kFolder240(240, u'd');

// SecondScanDoublesEveryRow fixes that a scan adds to the view without emptying it, and that the
// sorted view puts the new copies beside the old ones. In PatternOneTooLongIsSkipped the file in
// `deeper` is lost as well, because a skipped folder is not entered at all. The last argument
// turns each label into part of the test's name, so labels must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanTest,
    ::testing::Values(
        ScanCase{"NameOrderFromEveryDepth",
                 {u"\\Windows\\zeta.exe", u"\\beta.exe", u"\\Windows\\System\\alpha.exe",
                  u"\\Program Files\\Game\\Levels\\gamma.exe", u"\\notes.txt"},
                 {},
                 1,
                 {u"alpha.exe", u"beta.exe", u"gamma.exe", u"zeta.exe"}},
        ScanCase{"OneNameInTwoFolders",
                 {u"\\Windows\\setup.exe", u"\\Storage Card\\setup.exe"},
                 {},
                 1,
                 {u"setup.exe", u"setup.exe"}},
        ScanCase{"SecondScanDoublesEveryRow",
                 {u"\\a.exe", u"\\Windows\\b.exe"},
                 {},
                 2,
                 {u"a.exe", u"a.exe", u"b.exe", u"b.exe"}},
        // A folder whose name matches the mask is entered, never listed.
        ScanCase{"MaskIgnoresCase",
                 {u"\\Windows\\Setup.EXE", u"\\tool.Exe", u"\\readme.txt", u"\\Tools.exe\\inner.exe", u"\\exe",
                  u"\\a.exe.bak"},
                 {},
                 1,
                 {u"inner.exe", u"Setup.EXE", u"tool.Exe"}},
        ScanCase{"PatternThatJustFits", {u"\\" + kFolder252 + u"\\inside.exe", u"\\top.exe"}, {}, 1,
                 {u"inside.exe", u"top.exe"}},
        ScanCase{"PatternOneTooLongIsSkipped",
                 {u"\\" + kFolder253 + u"\\inside.exe", u"\\" + kFolder253 + u"\\deeper\\more.exe", u"\\top.exe"},
                 {},
                 1,
                 {u"top.exe"}},
        ScanCase{"SubfolderPastTheLimitIsSkipped",
                 {u"\\" + kFolder240 + u"\\kept.exe", u"\\" + kFolder240 + u"\\" + std::u16string(20, u's') +
                                                        u"\\lost.exe"},
                 {},
                 1,
                 {u"kept.exe"}},
        ScanCase{"LinkIsListedAsAFile", {u"\\a.exe"}, {u"\\Windows\\shortcut.exe", u"\\Windows\\folder"}, 1,
                 {u"a.exe", u"shortcut.exe"}},
        ScanCase{"EmptyDevice", {}, {}, 1, {}}),
    [](const auto& row) { return std::string(row.param.label); });

// On a user's device of a desktop the scan also lists the desktop's applications, by their
// process names, beside the device's own files; a name in both stands
// twice, as a name in two folders does. Add takes one as it takes a file.
TEST_F(ListPagesTest, ScanListsTheDesktopsApplicationsBesideTheDevicesFiles) {
    fake::AddFile(u"\\Windows\\Vorlane.exe");
    fake::AddFile(u"\\Windows\\zeta.exe");
    // "zeta.exe" is also a file on the device, which gives the pair of equal rows expected below.
    fake::SetDesktopApplications({u"firefox-esr", u"zeta.exe", u"gimp-2.10"});
    Texts texts;
    Run([&](fake::DialogDriver& d) {
        d.SelectTab(kExceptionsTab);
        d.Click(IDC_REFRESH);
        texts = d.RowTexts(IDC_ALL_APPS);
        // The row is found by its text, so the test does not depend on where the view's ordering
        // puts a name with a hyphen.
        const auto firefox = std::find(texts.begin(), texts.end(), u"firefox-esr");
        ASSERT_NE(firefox, texts.end());
        d.SelectRows(IDC_ALL_APPS, {static_cast<int>(firefox - texts.begin())});
        d.Click(IDC_ADD_EXCEPTION);
    });
    // std::sort orders by code unit, so the capital V comes before the small letters. The
    // comparison is about which names are listed and how often; the view's order is left to the
    // scan cases.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (Texts{u"Vorlane.exe", u"firefox-esr", u"gimp-2.10", u"zeta.exe", u"zeta.exe"}));
    // The list was empty, so the added name becomes entry "1".
    EXPECT_EQ(fake::Text(store::kExceptionsKey, u"1"), u"firefox-esr");
}

// --- Fill ------------------------------------------------------------------------------------

struct FillCase {
    const char* label;
    // The raw text of "Index", so that a case can give a count that disagrees with the values
    // stored.
    std::u16string index;
    std::vector<std::pair<std::u16string, std::u16string>> values;
    Texts rows;
    std::u16string nextEntry;  // the value an Add writes
};

void PrintTo(const FillCase& test, std::ostream* out) { *out << test.label; }

class FillTest : public ListPagesTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillTest, ShowsTheStoredEntriesAndAddsAfterIndex) {
    const FillCase& c = GetParam();
    // Both lists get the same contents and both views are checked; the Add afterwards goes through
    // the Processes page only.
    for (const Page* page : {&kExceptionsPage, &kProcessesPage}) {
        fake::SetText(page->subkey, store::kIndexValue, c.index);
        for (const auto& [name, text] : c.values) fake::SetText(page->subkey, name, text);
    }
    // The only process, and started before the dialog, so it is row 0 of the processes view
    // without a refresh.
    fake::StartProcess(u"new.exe");
    Run([&](fake::DialogDriver& d) {
        EXPECT_EQ(d.RowTexts(IDC_EXCEPTIONS), c.rows);
        EXPECT_EQ(d.RowTexts(IDC_WATCH), c.rows);
        d.SelectTab(kProcessesTab);
        d.SelectRows(IDC_PROCESSES, {0});
        d.Click(IDC_ADD_WATCH);
    });
    // The new entry goes to the position after the count the dialog took from Index, and Index
    // then names that same position: with a count of 3 the name is written to "4" and Index
    // becomes "4".
    EXPECT_EQ(fake::Text(store::kWatchKey, c.nextEntry), u"new.exe");
    EXPECT_EQ(fake::Text(store::kWatchKey, store::kIndexValue), c.nextEntry);
}

// A gap counts as an entry: Index 3 with no value "2" shows three rows, the middle one empty. A
// negative Index counts as zero, so the stored "1" is not shown and the next Add writes over it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillTest,
    ::testing::Values(FillCase{"GapGivesAnEmptyRow", u"3", {{u"1", u"b.exe"}, {u"3", u"a.exe"}},
                               {u"b.exe", u"", u"a.exe"}, u"4"},
                      FillCase{"NegativeIndexIsEmpty", u"-2", {{u"1", u"x.exe"}}, {}, u"1"},
                      FillCase{"NoIndexIsEmpty", u"", {{u"1", u"x.exe"}}, {}, u"1"}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Add ---------------------------------------------------------------------------------------

struct AddCase {
    const char* label;
    int tab;
    Texts stored;
    Texts sources;  // files for the scan on the Exceptions page, processes on the Processes page
    // A row of the source view as it stands on screen. The scanned applications are in name order
    // and the processes in table order; nullopt leaves nothing selected.
    std::optional<int> select;
    std::optional<fake::Box> box;  // owner aside
    // Expected of the store and of the view alike; for a refused Add it equals `stored`.
    Texts storedAfter;
};

void PrintTo(const AddCase& test, std::ostream* out) { *out << test.label; }

class AddTest : public ListPagesTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddTest, AppendsTheSelectedNameOrSaysWhyNot) {
    const AddCase& c = GetParam();
    const Page& page = PageOf(c.tab);
    StoreList(page.subkey, c.stored);
    for (const auto& source : c.sources) {
        // The name has to reach the source view by the page's own way: as a file that the scan
        // finds, or as a running process.
        if (c.tab == kExceptionsTab) {
            fake::AddFile(u"\\Windows\\" + source);
        } else {
            fake::StartProcess(source);
        }
    }
    Texts rows;
    std::optional<platform::WindowId> window;
    Run([&](fake::DialogDriver& d) {
        window = d.Window();
        d.SelectTab(c.tab);
        // The applications view is empty until a scan, while the processes view is already filled
        // when the dialog starts.
        if (c.tab == kExceptionsTab) d.Click(IDC_REFRESH);
        if (c.select) d.SelectRows(page.source, {*c.select});
        d.Click(page.add);
        rows = d.RowTexts(page.target);
        // Must run inside the script, because it reads the item data of the open dialog's rows.
        ExpectRowsInStep(d, page);
    });
    EXPECT_EQ(rows, c.storedAfter);
    EXPECT_EQ(StoredList(page.subkey), c.storedAfter);
    ExpectBox(c.box, window);
}

const fake::Box kNoNameBox{std::nullopt, kNoName, kWarning, platform::MB_OK};
// The same text as above with the error icon: the box type comes from the page's `emptyNameBox`,
// which carries the icon for the watch list only. The duplicate box below has one type on both
// pages.
const fake::Box kNoNameErrorBox{std::nullopt, kNoName, kWarning, platform::MB_OK | platform::MB_ICONERROR};
const fake::Box kDuplicateBox{std::nullopt, kAlreadyListed, kWarning, platform::MB_OK};

// AppendsAnApplication adds b.exe with row 1, although it is the first file given, because the
// scanned view shows a.exe above it. The duplicate check compares whole texts with letter case
// counting, so "A.exe" beside "a.exe" and "a.exe.exe" beside "a.exe" are both new entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddTest,
    ::testing::Values(
        AddCase{"NoSelectionOnExceptionsHasNoIcon", kExceptionsTab, {u"x.exe"}, {u"a.exe"}, std::nullopt,
                kNoNameBox, {u"x.exe"}},
        AddCase{"NoSelectionOnProcessesHasTheErrorIcon", kProcessesTab, {u"x.exe"}, {u"a.exe"}, std::nullopt,
                kNoNameErrorBox, {u"x.exe"}},
        AddCase{"NoRowsOnExceptions", kExceptionsTab, {}, {}, std::nullopt, kNoNameBox, {}},
        AddCase{"AppendsAnApplication", kExceptionsTab, {u"x.exe"}, {u"b.exe", u"a.exe"}, 1, std::nullopt,
                {u"x.exe", u"b.exe"}},
        AddCase{"AppendsTheConfigurationProgramItself", kProcessesTab, {}, {u"Vorlane.exe", u"VorlaneCfg.exe"}, 1,
                std::nullopt, {u"VorlaneCfg.exe"}},
        AddCase{"DuplicateOnExceptions", kExceptionsTab, {u"x.exe", u"a.exe"}, {u"a.exe"}, 0, kDuplicateBox,
                {u"x.exe", u"a.exe"}},
        AddCase{"DuplicateOnProcesses", kProcessesTab, {u"b.exe"}, {u"a.exe", u"b.exe"}, 1, kDuplicateBox,
                {u"b.exe"}},
        AddCase{"CaseVariantIsANewEntry", kExceptionsTab, {u"a.exe"}, {u"A.exe"}, 0, std::nullopt,
                {u"a.exe", u"A.exe"}},
        AddCase{"LongerNameIsANewEntry", kProcessesTab, {u"a.exe"}, {u"a.exe.exe"}, 0, std::nullopt,
                {u"a.exe", u"a.exe.exe"}}),
    [](const auto& row) { return std::string(row.param.label); });

// The order matters if an Add stops halfway. With the entry first, a value "2" beyond Index 1 is
// left, and reading ignores it; with Index first, the list would count an entry that has no value
// and show an empty row.
TEST_F(ListPagesTest, AddWritesTheEntryBeforeIndex) {
    StoreList(store::kWatchKey, {u"a.exe"});
    fake::StartProcess(u"b.exe");
    Run([](fake::DialogDriver& d) {
        d.SelectTab(kProcessesTab);
        d.SelectRows(IDC_PROCESSES, {0});
        // Drops what the start and the selection logged, so that only the writes of the tap itself
        // are compared.
        fake::ClearEvents();
        d.Click(IDC_ADD_WATCH);
    });
    EXPECT_EQ(RegistryWrites(), (std::vector<std::string>{"RegSetValue SOFTWARE\\Apps\\Vorlane\\ExeptBack\\2",
                                                          "RegSetValue SOFTWARE\\Apps\\Vorlane\\ExeptBack\\Index"}));
}

// The processes view has one row per process and so shows "z.exe" twice. Choosing the other row
// does not make the name new, since the duplicate check looks at the text in the watch list.
TEST_F(ListPagesTest, TwoInstancesOfOneProgramAddOneEntry) {
    fake::StartProcess(u"z.exe");
    fake::StartProcess(u"z.exe");
    Run([](fake::DialogDriver& d) {
        d.SelectTab(kProcessesTab);
        d.SelectRows(IDC_PROCESSES, {0});
        d.Click(IDC_ADD_WATCH);
        d.SelectRows(IDC_PROCESSES, {1});
        d.Click(IDC_ADD_WATCH);
        EXPECT_EQ(d.RowTexts(IDC_WATCH), Texts{u"z.exe"});
    });
    EXPECT_EQ(StoredList(store::kWatchKey), Texts{u"z.exe"});
    // One box for two taps: the first Add was accepted silently and only the second was refused.
    ASSERT_EQ(fake::Boxes().size(), 1U);
    EXPECT_EQ(fake::Boxes()[0].text, kAlreadyListed);
}

// --- Delete ------------------------------------------------------------------------------------

const fake::Box kNothingSelectedBox{std::nullopt, kNothingSelected, kDeleting, platform::MB_OK};

struct DeleteCase {
    const char* label;
    int tab;
    Texts stored;
    // Several rows may be selected; an empty list stands for no selection.
    std::vector<int> select;
    // True when the box for an empty selection is expected and the list must stay as it was.
    bool refused;
    Texts storedAfter;
};

void PrintTo(const DeleteCase& test, std::ostream* out) { *out << test.label; }

class DeleteTest : public ListPagesTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTest, RemovesTheFirstSelectedEntryAndRenumbersTheRest) {
    const DeleteCase& c = GetParam();
    const Page& page = PageOf(c.tab);
    StoreList(page.subkey, c.stored);
    Texts rows;
    std::optional<platform::WindowId> window;
    Run([&](fake::DialogDriver& d) {
        window = d.Window();
        d.SelectTab(c.tab);
        // A Delete asks for the first selected row counted from the top and leaves the other
        // selected rows alone.
        d.SelectRows(page.target, c.select);
        d.Click(page.remove);
        rows = d.RowTexts(page.target);
        // After a Delete in the middle the stored numbers move down by one, so this fails if the
        // ids did not close up with them.
        ExpectRowsInStep(d, page);
    });
    EXPECT_EQ(rows, c.storedAfter);
    EXPECT_EQ(StoredList(page.subkey), c.storedAfter);
    ExpectBox(c.refused ? std::optional(kNothingSelectedBox) : std::nullopt, window);
}

// With A to D stored and rows 1, 2 and 3 selected, only B goes, which gives {A, C, D}. EmptyList
// is refused in the same way as a list with no row selected.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteTest,
    ::testing::Values(
        DeleteCase{"MiddleOfThree", kExceptionsTab, {u"A", u"B", u"C"}, {1}, false, {u"A", u"C"}},
        DeleteCase{"LastRow", kExceptionsTab, {u"A", u"B", u"C"}, {2}, false, {u"A", u"B"}},
        DeleteCase{"FirstOfTheWatchList", kProcessesTab, {u"A", u"B", u"C"}, {0}, false, {u"B", u"C"}},
        DeleteCase{"OnlyRow", kProcessesTab, {u"A"}, {0}, false, {}},
        DeleteCase{"NothingSelected", kExceptionsTab, {u"A", u"B"}, {}, true, {u"A", u"B"}},
        DeleteCase{"EmptyList", kProcessesTab, {}, {}, true, {}},
        DeleteCase{"OnlyTheFirstOfThreeSelected", kProcessesTab, {u"A", u"B", u"C", u"D"}, {1, 2, 3}, false,
                   {u"A", u"C", u"D"}}),
    [](const auto& row) { return std::string(row.param.label); });

// Deleting A from {A, B, C} writes "1" = B and "2" = C, removes "3" and then sets Index to 2.
// Since Index goes last, a Delete that stops halfway leaves a repeated entry or an empty last row,
// but none of the entries that should stay is lost.
TEST_F(ListPagesTest, DeleteShiftsThenDeletesTheOldLastThenWritesIndex) {
    StoreList(store::kExceptionsKey, {u"A", u"B", u"C"});
    Run([](fake::DialogDriver& d) {
        d.SelectTab(kExceptionsTab);
        d.SelectRows(IDC_EXCEPTIONS, {0});
        fake::ClearEvents();
        d.Click(IDC_DELETE_EXCEPTION);
    });
    EXPECT_EQ(RegistryWrites(), (std::vector<std::string>{"RegSetValue SOFTWARE\\Apps\\Vorlane\\Exept\\1",
                                                          "RegSetValue SOFTWARE\\Apps\\Vorlane\\Exept\\2",
                                                          "RegDeleteValue SOFTWARE\\Apps\\Vorlane\\Exept\\3",
                                                          "RegSetValue SOFTWARE\\Apps\\Vorlane\\Exept\\Index"}));
}

TEST_F(ListPagesTest, DeleteOfTheEmptyRowOfAGapClosesIt) {
    // Written value by value because StoreList cannot leave a gap. The row for "2" exists but is
    // empty, and its id still marks position 1, so "3" moves down to "2" and Index becomes 2.
    fake::SetText(store::kExceptionsKey, store::kIndexValue, u"3");
    fake::SetText(store::kExceptionsKey, u"1", u"b.exe");
    fake::SetText(store::kExceptionsKey, u"3", u"a.exe");
    Run([](fake::DialogDriver& d) {
        d.SelectTab(kExceptionsTab);
        d.SelectRows(IDC_EXCEPTIONS, {1});
        d.Click(IDC_DELETE_EXCEPTION);
        EXPECT_EQ(d.RowTexts(IDC_EXCEPTIONS), (Texts{u"b.exe", u"a.exe"}));
    });
    EXPECT_EQ(StoredList(store::kExceptionsKey), (Texts{u"b.exe", u"a.exe"}));
}

// After a sort the rows stand in another order than the stored entries: Delete still removes
// the entry the selected row shows, and Add still appends after the last stored entry.
TEST_F(ListPagesTest, DeleteAfterASortRemovesTheEntryTheRowShows) {
    StoreList(store::kWatchKey, {u"d.exe", u"b.exe", u"a.exe", u"c.exe"});
    fake::StartProcess(u"e.exe");
    Run([](fake::DialogDriver& d) {
        d.SelectTab(kProcessesTab);
        // From here the rows and the stored entries stand in different orders, which is what the
        // steps below depend on.
        TapUntil(d, IDC_WATCH, {u"a.exe", u"b.exe", u"c.exe", u"d.exe"});
        struct Step {
            int row;  // deleted; -1: e.exe added
            Texts rows;
            Texts stored;
        };
        // The first step deletes row 2, "c.exe", which is stored entry 4; going by the row's index
        // would have removed "a.exe" instead. The second deletes "d.exe", the first stored entry,
        // and the others move down. The added "e.exe" goes to the end of both the view and the
        // list. Row 0 is then "a.exe", stored second, and the last step removes "e.exe".
        const std::vector<Step> steps = {
            {2, {u"a.exe", u"b.exe", u"d.exe"}, {u"d.exe", u"b.exe", u"a.exe"}},
            {2, {u"a.exe", u"b.exe"}, {u"b.exe", u"a.exe"}},
            {-1, {u"a.exe", u"b.exe", u"e.exe"}, {u"b.exe", u"a.exe", u"e.exe"}},
            {0, {u"b.exe", u"e.exe"}, {u"b.exe", u"e.exe"}},
            {1, {u"b.exe"}, {u"b.exe"}},
        };
        for (const Step& step : steps) {
            if (step.row < 0) {
                d.SelectRows(IDC_PROCESSES, {0});
                d.Click(IDC_ADD_WATCH);
            } else {
                d.SelectRows(IDC_WATCH, {step.row});
                d.Click(IDC_DELETE_WATCH);
            }
            EXPECT_EQ(d.RowTexts(IDC_WATCH), step.rows);
            EXPECT_EQ(StoredList(store::kWatchKey), step.stored);
            // Checked after each step, so a wrong id shows up at the edit that caused it and not
            // at a later one.
            ExpectRowsInStep(d, kProcessesPage);
        }
    });
    EXPECT_TRUE(fake::Boxes().empty());
}

// A subkey that another program removed while the dialog was open: the Delete has the
// store's own box, once and without an owner, and changes nothing.
TEST_F(ListPagesTest, DeleteFromASubkeyRemovedSinceTheStartHasTheStoresBox) {
    StoreList(store::kExceptionsKey, {u"A", u"B"});
    Run([](fake::DialogDriver& d) {
        d.SelectTab(kExceptionsTab);
        // Removed after the start has read the list, so the view and its ids are still filled and
        // the Delete gets as far as the store before it fails.
        ASSERT_TRUE(platform::RegDeleteTree(store::kExceptionsKey));
        d.SelectRows(IDC_EXCEPTIONS, {0});
        d.Click(IDC_DELETE_EXCEPTION);
        EXPECT_EQ(d.RowTexts(IDC_EXCEPTIONS), (Texts{u"A", u"B"}));
    });
    const auto boxes = fake::Boxes();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].text, store::kMissingKeyText);
    EXPECT_EQ(boxes[0].caption, store::kMissingKeyCaption);
    // This box comes from the store's fault report, which is given no window, unlike the box for
    // an edit that was not saved.
    EXPECT_FALSE(boxes[0].owner);
    // The refused Delete must not bring the subkey back by writing a value into it.
    EXPECT_FALSE(fake::KeyExists(store::kExceptionsKey));
}

// --- A registry that does not take the edit ----------------------------------------------------

const std::u16string kNotSaved = u"Изменение не сохранено.";
// Starts with a space because the box shows kNotSaved with the reason joined directly to it.
const std::u16string kBusyReason = u" Реестр занят другой программой, попробуйте ещё раз.";
const std::u16string kErrorCaption = u"Ошибка";

enum class Edit { Add, Delete };

struct UnstoredCase {
    const char* label;
    int tab;
    Edit edit;
    // The lock held against the dialog during the first press; `denied` is the separate case of a
    // registry that refuses access.
    fake::RegistryHold hold;
    bool denied;
    std::u16string text;
    std::uint64_t waited;  // ms of the fake clock that the refused edit took
};

void PrintTo(const UnstoredCase& test, std::ostream* out) { *out << test.label; }

class UnstoredEditTest : public ListPagesTest, public ::testing::WithParamInterface<UnstoredCase> {};

// The edit waits one bound at most, says that nothing was saved, and leaves the view as the
// store is; once the registry answers again the same press goes through.
TEST_P(UnstoredEditTest, LeavesViewAndStoreAsTheyWereAndSaysSo) {
    const UnstoredCase& c = GetParam();
    const Page& page = PageOf(c.tab);
    const Texts stored{u"A", u"B", u"C"};
    StoreList(page.subkey, stored);
    fake::AddFile(u"\\Windows\\new.exe");
    fake::StartProcess(u"new.exe");
    // An Add appends the new name; a Delete takes row 0, which is A. Both apply to the second
    // press, as the first must change nothing.
    const Texts after = c.edit == Edit::Add ? Texts{u"A", u"B", u"C", u"new.exe"} : Texts{u"B", u"C"};
    std::optional<platform::WindowId> window;
    Run([&](fake::DialogDriver& d) {
        window = d.Window();
        d.SelectTab(c.tab);
        // Scanned before the registry is held, so that the source view has a row to select.
        if (c.tab == kExceptionsTab) d.Click(IDC_REFRESH);
        // Selects its row anew on each call, so the second press does not depend on what the
        // refused one left selected.
        const auto press = [&] {
            if (c.edit == Edit::Add) {
                d.SelectRows(page.source, {0});
                d.Click(page.add);
            } else {
                d.SelectRows(page.target, {0});
                d.Click(page.remove);
            }
        };
        // Set only after the dialog has started, so the list is already known and it is the edit
        // itself that meets the refusal, not a first read.
        fake::HoldRegistry(c.hold);
        fake::SetRegistryDenied(c.denied);
        const std::uint64_t before = fake::Now();
        press();
        // The fake clock moves only as far as the program waits, so an exact match proves one
        // bounded wait. Two waits in a row, for the entry and then for Index, would give 4000.
        EXPECT_EQ(fake::Now() - before, c.waited);
        EXPECT_EQ(d.RowTexts(page.target), stored);
        // The stored values can be read here although the registry is still held, because
        // StoredList asks the fake directly.
        EXPECT_EQ(StoredList(page.subkey), stored);
        ExpectRowsInStep(d, page);
        ExpectBox(fake::Box{std::nullopt, c.text, kErrorCaption, platform::MB_OK | platform::MB_ICONERROR}, window);

        // The dialog stays open and nothing is reloaded in between: the second press has to work
        // from the view and ids that the refused one left.
        fake::HoldRegistry(fake::RegistryHold::None);
        fake::SetRegistryDenied(false);
        press();
        EXPECT_EQ(d.RowTexts(page.target), after);
        EXPECT_EQ(StoredList(page.subkey), after);
        ExpectRowsInStep(d, page);
    });
}

// Both kinds of lock end in the same busy text after 2000 ms. A denied registry is not waited for,
// hence 0, and its text ends with the registry's location.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnstoredEditTest,
    ::testing::Values(
        UnstoredCase{"AddWhileWriteLockHeld", kProcessesTab, Edit::Add, fake::RegistryHold::Write, false,
                     kNotSaved + kBusyReason, 2000},
        UnstoredCase{"AddWhileExclusivelyHeld", kExceptionsTab, Edit::Add, fake::RegistryHold::Exclusive, false,
                     kNotSaved + kBusyReason, 2000},
        UnstoredCase{"DeleteWhileWriteLockHeld", kExceptionsTab, Edit::Delete, fake::RegistryHold::Write, false,
                     kNotSaved + kBusyReason, 2000},
        UnstoredCase{"DeleteWhileExclusivelyHeld", kProcessesTab, Edit::Delete, fake::RegistryHold::Exclusive,
                     false, kNotSaved + kBusyReason, 2000},
        UnstoredCase{"AddDenied", kProcessesTab, Edit::Add, fake::RegistryHold::None, true,
                     kNotSaved + u" Нет доступа к реестру: " + std::u16string(fake::kRegistryLocation), 0},
        UnstoredCase{"DeleteDenied", kExceptionsTab, Edit::Delete, fake::RegistryHold::None, true,
                     kNotSaved + u" Нет доступа к реестру: " + std::u16string(fake::kRegistryLocation), 0}),
    [](const auto& row) { return std::string(row.param.label); });

// A list that the start could not read is read before its first edit, so that an Add never
// writes over the entries the view did not show.
TEST_F(ListPagesTest, AListNotReadAtTheStartIsReadBeforeItsFirstEdit) {
    StoreList(store::kWatchKey, {u"a.exe", u"b.exe"});
    fake::StartProcess(u"c.exe");
    // Held before the dialog opens, so the start's read fails and the watch list stays marked as
    // not known.
    fake::HoldRegistry(fake::RegistryHold::Exclusive);
    Run([](fake::DialogDriver& d) {
        EXPECT_EQ(d.RowTexts(IDC_WATCH), Texts{});
        fake::HoldRegistry(fake::RegistryHold::None);
        d.SelectTab(kProcessesTab);
        d.SelectRows(IDC_PROCESSES, {0});
        // This tap first reads the count and the two entries and then appends, so "c.exe" becomes
        // entry "3". With the count still at zero it would have been written over "a.exe" as "1".
        d.Click(IDC_ADD_WATCH);
        EXPECT_EQ(d.RowTexts(IDC_WATCH), (Texts{u"a.exe", u"b.exe", u"c.exe"}));
        ExpectRowsInStep(d, kProcessesPage);
    });
    EXPECT_EQ(StoredList(store::kWatchKey), (Texts{u"a.exe", u"b.exe", u"c.exe"}));
    // The only box is the start's busy report; the late read succeeds silently.
    ASSERT_EQ(fake::Boxes().size(), 1U);
    EXPECT_EQ(fake::Boxes()[0].text, store::kBusyText);
}

// --- The process refresh ---------------------------------------------------------------------

TEST_F(ListPagesTest, RefreshDropsAnEndedProcessAndKeepsTheWatchList) {
    fake::StartProcess(u"a.exe");
    // The process id is kept because it is what EndProcess takes.
    const std::uint32_t ended = fake::StartProcess(u"b.exe");
    fake::StartProcess(u"c.exe");
    StoreList(store::kWatchKey, {u"b.exe"});
    Run([&](fake::DialogDriver& d) {
        d.SelectTab(kProcessesTab);
        // Sorted downwards first, so that the refreshed rows can be told from the old ones: the
        // refresh gives the process table's order, a before c, and does not keep the sort.
        TapUntil(d, IDC_PROCESSES, {u"c.exe", u"b.exe", u"a.exe"});
        fake::EndProcess(ended);
        d.Click(IDC_REFRESH);
        EXPECT_EQ(d.RowTexts(IDC_PROCESSES), (Texts{u"a.exe", u"c.exe"}));
        // The watch list is a stored list of names, so an entry stays when its process has ended.
        EXPECT_EQ(d.RowTexts(IDC_WATCH), Texts{u"b.exe"});
        EXPECT_EQ(d.RowTexts(IDC_ALL_APPS), Texts{});
    });
    EXPECT_EQ(StoredList(store::kWatchKey), Texts{u"b.exe"});
}

// --- Header taps -------------------------------------------------------------------------------

struct SortCase {
    const char* label;
    int tab;
    int view;
    Texts rows;  // stored entries, or processes for the processes view
    // The other direction is not listed, since it is this order reversed.
    Texts ascending;
};

void PrintTo(const SortCase& test, std::ostream* out) { *out << test.label; }

class SortTest : public ListPagesTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortTest, TwoTapsGiveBothDirectionsAndChangeNothingStored) {
    const SortCase& c = GetParam();
    const bool processes = c.view == IDC_PROCESSES;
    if (processes) {
        for (const auto& name : c.rows) fake::StartProcess(name);
    } else {
        StoreList(PageOf(c.tab).subkey, c.rows);
    }
    Run([&](fake::DialogDriver& d) {
        d.SelectTab(c.tab);
        // Cleared once the dialog is open, so that any registry write found at the end was made by
        // a tap.
        fake::ClearEvents();
        std::vector<Texts> orders;
        for (int tap = 0; tap < 2; ++tap) {
            d.ClickColumn(c.view, 0);
            orders.push_back(d.RowTexts(c.view));
            if (!processes) {
                // A sort moves rows together with their item data; had only the texts moved, the
                // ids would now point to other entries. The processes view has no stored list to
                // compare with.
                ExpectRowsInStep(d, PageOf(c.tab));
            }
        }
        // A plain reversal is enough even with equal names, because only the texts are compared
        // and the two rows "x.exe" look the same.
        const Texts descending = Reversed(c.ascending);
        // Which direction comes first depends on the taps of earlier tests, so either is accepted,
        // but the two taps must differ in direction.
        EXPECT_TRUE((orders[0] == c.ascending && orders[1] == descending) ||
                    (orders[0] == descending && orders[1] == c.ascending));
    });
    EXPECT_TRUE(RegistryWrites().empty());
    if (!processes) {
        EXPECT_EQ(StoredList(PageOf(c.tab).subkey), c.rows);
    }
}

Texts Scrambled(std::size_t n) {
    Texts names;
    // Steps of 37 modulo n visit each number once as long as n is no multiple of 37: for 61 the
    // names begin app100, app137, app113. Adding 100 keeps the numbers at three digits for n up to
    // 900, so text order and number order agree.
    for (std::size_t i = 0; i < n; ++i) names.push_back(u"app" + Number((i * 37) % n + 100) + u".exe");
    return names;
}

Texts Sorted(Texts texts) {
    // Orders by code unit, which matches the view's order here because the scrambled names do not
    // differ in letter case.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// CaseVariantsOrderedNotEqual puts "A.exe" right after "a.exe" and before "b.exe"; a comparison by
// code unit would move both capitals to the front.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortTest,
    ::testing::Values(
        SortCase{"SingleRow", kExceptionsTab, IDC_EXCEPTIONS, {u"only.exe"}, {u"only.exe"}},
        // The letters order first; case only between texts of the same letters.
        SortCase{"CaseVariantsOrderedNotEqual", kProcessesTab, IDC_WATCH, {u"b.exe", u"B.exe", u"a.exe", u"A.exe"},
                 {u"a.exe", u"A.exe", u"b.exe", u"B.exe"}},
        SortCase{"ManyRowsInOneTap", kProcessesTab, IDC_WATCH, Scrambled(61), Sorted(Scrambled(61))},
        SortCase{"ExceptionsView", kExceptionsTab, IDC_EXCEPTIONS, {u"m.exe", u"z.exe", u"a.exe"},
                 {u"a.exe", u"m.exe", u"z.exe"}},
        SortCase{"EqualTextsOfTwoProcesses", kProcessesTab, IDC_PROCESSES, {u"x.exe", u"y.exe", u"x.exe"},
                 {u"x.exe", u"x.exe", u"y.exe"}}),
    [](const auto& row) { return std::string(row.param.label); });

// The direction toggle is the program's own from its start, so this runs in a fresh process.
TEST_F(ListPagesTest, OneDirectionToggleForAllViewsFromTheProgramsStart) {
    // In this style GoogleTest starts the test program again for the child, so the toggle has its
    // initial value there. A plain fork would inherit the direction left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StoreList(store::kExceptionsKey, {u"b.exe", u"a.exe", u"c.exe"});
    StoreList(store::kWatchKey, {u"y.exe", u"x.exe", u"z.exe"});
    EXPECT_EXIT(
        {
            bool same = true;
            auto expect = [&same](const char* step, const Texts& rows, const Texts& expected) {
                // A failed EXPECT in the child process would not fail the test in the parent, so
                // mismatches are gathered in `same`, named on stderr and passed back through the
                // exit code.
                if (rows == expected) return;
                same = false;
                std::fprintf(stderr, "%s: other rows\n", step);
            };
            Run([&](fake::DialogDriver& d) {
                // The taps that count alternate, starting downwards: exceptions down, watch up,
                // exceptions down, processes up, watch down. Each view therefore gets whatever
                // direction is due, not one of its own.
                d.SelectTab(kExceptionsTab);
                d.ClickColumn(IDC_EXCEPTIONS, 0);
                expect("first tap", d.RowTexts(IDC_EXCEPTIONS), {u"c.exe", u"b.exe", u"a.exe"});
                d.SelectTab(kProcessesTab);
                d.ClickColumn(IDC_WATCH, 0);
                expect("second tap, another view", d.RowTexts(IDC_WATCH), {u"x.exe", u"y.exe", u"z.exe"});
                d.SelectTab(kExceptionsTab);
                d.ClickColumn(IDC_ALL_APPS, 0);  // changes nothing, not even the direction
                d.ClickColumn(IDC_EXCEPTIONS, 0);
                expect("after the applications view", d.RowTexts(IDC_EXCEPTIONS), {u"c.exe", u"b.exe", u"a.exe"});
                d.SelectTab(kProcessesTab);
                d.ClickColumn(IDC_PROCESSES, 0);  // empty, but takes its turn
                d.ClickColumn(IDC_WATCH, 0);
                // Downwards, because the empty processes view used the upward turn; had that tap
                // not counted, the rows would be x, y, z.
                expect("after the empty view", d.RowTexts(IDC_WATCH), {u"z.exe", u"y.exe", u"x.exe"});
            });
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
