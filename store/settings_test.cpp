/*
 * Checks the settings store against a fake registry whose state, clock, event log and message
 * boxes the tests can set and inspect. A test seeds keys, mostly through the fake itself, runs one
 * or more store calls, and then compares the result, the fault and what the registry now holds.
 * The parameterised fixtures derive from one base fixture, so their cases share its reset and its
 * list seeding. LastFault speaks of the thread's last store operation, so it has to be read before
 * another store call is made.
 */
#include "store/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/device.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace {

using Names = std::vector<std::u16string>;

// Base of the fixtures below. It holds no data of its own: the state lies in the fake, which is
// reached through free functions and therefore outlives a single test.
class SettingsTest : public ::testing::Test {
protected:
    // Without the reset, keys, events, boxes, a registry hold or the clock of an earlier test
    // would carry over. Several tests rely on a fresh start: they expect a subkey to be missing,
    // or the clock to read exactly the time waited.
    void SetUp() override { fake::Reset(); }

    // "Index" and the numbered values as the configuration program stores them.
    static void StoreList(std::u16string_view subkey, std::u16string_view index,
                          const std::vector<std::pair<std::u16string, std::u16string>>& values) {
        // Writes straight to the fake, not through the store's edits, so a test can seed an
        // "Index" that disagrees with the entries, or is no number at all.
        fake::SetText(subkey, store::kIndexValue, index);
        for (const auto& [name, text] : values) fake::SetText(subkey, name, text);
    }
};

// The limit counts bytes with the NUL: 126 characters take 252 bytes and the NUL two more, which
// is exactly kMaxValueBytes (254). One character more makes 256, and the value reads as empty, not
// cut short.
TEST_F(SettingsTest, ValueSizeLimitIs126Characters) {
    const std::u16string fits(126, u'a');
    const std::u16string tooLong(127, u'b');
    store::WriteSetting(store::kSettingsKey, u"Fits", fits);
    store::WriteSetting(store::kSettingsKey, u"TooLong", tooLong);

    EXPECT_EQ(store::ReadSetting(store::kSettingsKey, u"Fits"), fits);
    EXPECT_EQ(store::ReadSetting(store::kSettingsKey, u"TooLong"), u"");
    // The write itself has no limit: the long text is stored whole.
    EXPECT_EQ(fake::Text(store::kSettingsKey, u"TooLong"), tooLong);
}

TEST_F(SettingsTest, WriteStoresSzWithNulAndFlushes) {
    store::WriteSetting(store::kSettingsKey, store::kTimeValue, u"30");
    const auto value = fake::Value(store::kSettingsKey, store::kTimeValue);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, platform::RegType::Sz);
    EXPECT_EQ(value->data.size(), 6u);  // "30" and the NUL, two bytes each
    EXPECT_EQ(fake::FlushCount(), 1u);
    // A write has to close each key it opened, or a long-running program would gather handles.
    EXPECT_EQ(fake::OpenHandles(), 0u);
}

TEST_F(SettingsTest, FirstWriteCreatesTheSubkey) {
    // An assertion, not an expectation: if the key were already there, the rest would pass without
    // showing that the write creates it.
    ASSERT_FALSE(fake::KeyExists(store::kMemoryKey));
    store::WriteSetting(store::kMemoryKey, store::kMemoryBeforeValue, u"1234");
    EXPECT_TRUE(fake::KeyExists(store::kMemoryKey));
    EXPECT_EQ(store::ReadSetting(store::kMemoryKey, store::kMemoryBeforeValue), u"1234");
}

// The store shows no box: each program tells the fault as its behaviour asks.
TEST_F(SettingsTest, MissingSubkeyIsReportedOnEveryReadAndGivesZero) {
    // Two reads, because a first read that created the key would make the second one find it and
    // give the empty text with no fault.
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(store::ReadSetting(store::kSettingsKey, store::kTimeValue), u"0");
        EXPECT_EQ(store::LastFault(), store::StoreFault::MissingKey);
    }
    // The value 0 alone can't be told from a stored "0"; the fault carried beside it makes the
    // difference.
    const store::Number period = store::ReadNumber(store::kPeriod);
    EXPECT_EQ(period.value, 0);
    EXPECT_EQ(period.fault, store::StoreFault::MissingKey);
    EXPECT_TRUE(fake::Boxes().empty());
    EXPECT_FALSE(fake::KeyExists(store::kSettingsKey));
    // The parent is checked too, since creating a subkey would also create the missing keys above
    // it.
    EXPECT_FALSE(fake::KeyExists(u"SOFTWARE\\Apps\\Vorlane"));
}

TEST_F(SettingsTest, AbsentAndEmptyValuesReadAsEmptyWithoutABox) {
    // The key has to exist here: under a missing one each read would give "0" and a fault, not the
    // empty text.
    fake::CreateKey(store::kSettingsKey);
    fake::SetText(store::kSettingsKey, u"Empty", u"");
    // Zero bytes of data, so there is not even a NUL to find; the read must not look for one past
    // the end.
    fake::SetValue(store::kSettingsKey, u"NoData", platform::RegType::Sz, {});
    EXPECT_EQ(store::ReadSetting(store::kSettingsKey, u"Absent"), u"");
    EXPECT_EQ(store::ReadSetting(store::kSettingsKey, u"Empty"), u"");
    EXPECT_EQ(store::ReadSetting(store::kSettingsKey, u"NoData"), u"");
    EXPECT_TRUE(fake::Boxes().empty());
}

// The registry doesn't force text to end in a NUL or to have an even size, so a read must cope
// with both. The stored type plays no part in it.
TEST_F(SettingsTest, DataOfAnyTypeReadsAsTextToItsFirstNul) {
    // "ab", NUL, "c" stored as binary without a final NUL, then an odd trailing byte.
    fake::SetValue(store::kSettingsKey, u"Binary", platform::RegType::Binary,
                   {std::byte{'a'}, std::byte{0}, std::byte{'b'}, std::byte{0}, std::byte{0},
                    std::byte{0}, std::byte{'c'}, std::byte{0}});
    // Three bytes hold one whole UTF-16 unit, "7", and half of another. The half is dropped, and
    // the Dword type does not turn the data into a number.
    fake::SetValue(store::kSettingsKey, u"NoNul", platform::RegType::Dword,
                   {std::byte{'7'}, std::byte{0}, std::byte{'x'}});
    EXPECT_EQ(store::ReadSetting(store::kSettingsKey, u"Binary"), u"ab");
    EXPECT_EQ(store::ReadSetting(store::kSettingsKey, u"NoNul"), u"7");
}

TEST_F(SettingsTest, DeleteRemovesTheValueAndReportsAMissingSubkey) {
    store::WriteSetting(store::kExceptionsKey, u"1", u"a.exe");
    store::DeleteSetting(store::kExceptionsKey, u"1");
    // Asks the fake, because ReadSetting gives the empty text for an absent value and for an empty
    // one alike.
    EXPECT_FALSE(fake::Value(store::kExceptionsKey, u"1"));
    EXPECT_EQ(store::LastFault(), store::StoreFault::None);

    // Nothing in this test has created the watch key, so this delete meets a missing subkey, and
    // must not create it in passing.
    store::DeleteSetting(store::kWatchKey, u"1");
    EXPECT_EQ(store::LastFault(), store::StoreFault::MissingKey);
    EXPECT_TRUE(fake::Boxes().empty());
    EXPECT_FALSE(fake::KeyExists(store::kWatchKey));
}

TEST_F(SettingsTest, ListsReadInBothOrders) {
    StoreList(store::kExceptionsKey, u"3", {{u"1", u"a.exe"}, {u"2", u"b.exe"}, {u"3", u"c.exe"}});
    EXPECT_EQ(store::ReadListAscending(store::kExceptionsKey), (Names{u"a.exe", u"b.exe", u"c.exe"}));
    EXPECT_EQ(store::ReadListDescending(store::kExceptionsKey), (Names{u"c.exe", u"b.exe", u"a.exe"}));
}

TEST_F(SettingsTest, MissingEntriesInsideTheListReadAsEmptyNames) {
    // One of three entries is absent, well under kMostAbsentEntries, so "Index" stands and the gap
    // keeps its place. Closing it up would give "c.exe" the number 2 and make a later delete by
    // row hit the wrong entry.
    StoreList(store::kExceptionsKey, u"3", {{u"1", u"a.exe"}, {u"3", u"c.exe"}});
    EXPECT_EQ(store::ReadListAscending(store::kExceptionsKey), (Names{u"a.exe", u"", u"c.exe"}));

    // Here the gap is at the end. The count still comes from "Index", so the downward read begins
    // with an empty name.
    StoreList(store::kWatchKey, u"3", {{u"1", u"a.exe"}, {u"2", u"b.exe"}});
    EXPECT_EQ(store::ReadListDescending(store::kWatchKey), (Names{u"", u"b.exe", u"a.exe"}));

    // A name too long to read back is an empty entry too.
    StoreList(store::kSettingsKey, u"2", {{u"1", std::u16string(127, u'x')}, {u"2", u"b.exe"}});
    EXPECT_EQ(store::ReadListAscending(store::kSettingsKey), (Names{u"", u"b.exe"}));
}

struct IndexCase {
    // Becomes part of the test's name in googletest, so it must be unique in its suite and hold
    // only letters, digits or underscores.
    const char* label;
    std::u16string index;
};

class EmptyListIndexTest : public SettingsTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(EmptyListIndexTest, GivesAnEmptyListWithoutABox) {
    // Entry "1" is stored in each case, so an empty result shows that "Index" decides, not the
    // entries found.
    StoreList(store::kExceptionsKey, GetParam().index, {{u"1", u"a.exe"}});
    EXPECT_TRUE(store::ReadListDescending(store::kExceptionsKey).empty());
    EXPECT_TRUE(store::ReadListAscending(store::kExceptionsKey).empty());
    EXPECT_TRUE(fake::Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Indexes, EmptyListIndexTest,
                         ::testing::Values(IndexCase{"Empty", u""}, IndexCase{"Zero", u"0"},
                                           IndexCase{"Negative", u"-3"},
                                           IndexCase{"NotANumber", u"many"}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(SettingsTest, AbsentIndexGivesAnEmptyList) {
    // Only "Index" is absent here, not the subkey, which sets this case apart from the missing
    // subkey in the next test.
    fake::CreateKey(store::kExceptionsKey);
    EXPECT_TRUE(store::ReadListDescending(store::kExceptionsKey).empty());
    EXPECT_TRUE(fake::Boxes().empty());
}

TEST_F(SettingsTest, ListOfAMissingSubkeyReportsOneFaultAndIsEmpty) {
    const store::ListRead read = store::ReadList(store::kWatchKey, store::ListOrder::Descending);
    EXPECT_TRUE(read.entries.empty());
    // One fault, not one per entry: the count comes out as 0, so no entry is read after it. A
    // program that shows a box for each fault therefore shows one.
    EXPECT_EQ(read.faults, std::vector<store::StoreFault>{store::StoreFault::MissingKey});
    // A missing key does not count as unanswered; that is kept for a busy or denied registry,
    // where later calls would fail too.
    EXPECT_FALSE(read.Unanswered());
    EXPECT_TRUE(fake::Boxes().empty());
    EXPECT_FALSE(fake::KeyExists(store::kWatchKey));
}

struct FaultTextCase {
    store::StoreFault fault;
    std::u16string text;
};

TEST_F(SettingsTest, EachFaultHasTheTextOfItsBox) {
    const std::vector<FaultTextCase> cases = {
        {store::StoreFault::MissingKey, std::u16string(store::kMissingKeyText)},
        {store::StoreFault::Failed, std::u16string(store::kMissingKeyText)},
        {store::StoreFault::Busy, std::u16string(store::kBusyText)},
        {store::StoreFault::Denied, std::u16string(store::kDeniedText) + std::u16string(fake::kRegistryLocation)},
    };
    for (const auto& c : cases) EXPECT_EQ(store::FaultText(c.fault), c.text);
}

TEST_F(SettingsTest, HugeIndexIsBoundedByWhatTheSubkeyHolds) {
    // Two entries are present, so the list may reach to number 2 + 64 = 66. The last one present
    // within that reach is "5", which gives five entries with three empty names between.
    StoreList(store::kExceptionsKey, u"2147483647", {{u"1", u"a.exe"}, {u"5", u"e.exe"}});
    // Far more are absent than a list may hold: it ends at "5", its last entry within reach.
    EXPECT_EQ(store::ReadListAscending(store::kExceptionsKey),
              (Names{u"a.exe", u"", u"", u"", u"e.exe"}));
    EXPECT_EQ(store::ReadListDescending(store::kExceptionsKey).size(), 5u);
}

// A list of `count` entries, empty but for the given ones ("number", text).
Names ListOf(std::size_t count, const std::vector<std::pair<std::size_t, std::u16string>>& entries) {
    // Entry numbers count from 1 and the vector from 0, hence the number less one below. A number
    // must lie in 1 to `count`, as nothing checks it.
    Names list(count);
    for (const auto& [number, text] : entries) list[number - 1] = text;
    return list;
}

// Stored values "1", "2", ... "count" (or other names) holding "<name>.exe".
std::vector<std::pair<std::u16string, std::u16string>> Values(std::u16string_view prefix, int first, int count) {
    // `first` is the first number and `count` how many follow from it, not the last number:
    // Values(u"", 101, 200) gives "101" to "300".
    std::vector<std::pair<std::u16string, std::u16string>> values;
    for (int n = first; n < first + count; ++n) {
        const std::u16string name = std::u16string(prefix) + platform::Itow(n);
        values.emplace_back(name, name + u".exe");
    }
    return values;
}

// A list whose "Index" can't be taken at its word, with the names that a read should still give.
struct HostileList {
    const char* label;
    std::u16string index;
    std::vector<std::pair<std::u16string, std::u16string>> values;
    Names entries;  // as read upwards
};

class HostileListTest : public SettingsTest, public ::testing::WithParamInterface<HostileList> {};

TEST_P(HostileListTest, ReadsNoMoreThanTheStoredEntriesAndTheAbsentOnesAllowed) {
    StoreList(store::kWatchKey, GetParam().index, GetParam().values);
    EXPECT_EQ(store::ReadListAscending(store::kWatchKey), GetParam().entries);
    // The downward read is held to the same entries as the upward one, so both orders have to end
    // at the same count.
    const Names reversed(GetParam().entries.rbegin(), GetParam().entries.rend());
    EXPECT_EQ(store::ReadListDescending(store::kWatchKey), reversed);
    EXPECT_EQ(store::ReadListCount(store::kWatchKey), GetParam().entries.size());
}

// The limit as a size, so that sums with it go to ListOf without a change of sign.
constexpr auto kAllowed = static_cast<std::size_t>(store::kMostAbsentEntries);

// With p entries present, a list cut short reaches to p + 64. "Index" 65 with one entry has 64
// absent and stands; 66 has 65 absent, so it is cut to its last entry within 65, which is "1".
// "GapsWithinReach" has 7 of 70 present, so 63 absent, and is read whole. Entries 101 to 300 under
// "Index" 100 must not count as present: they would lift the reach to 264 and bring entries into a
// list that should be empty.
INSTANTIATE_TEST_SUITE_P(
    Lists, HostileListTest,
    ::testing::Values(
        HostileList{"TopIndexWithItsEntry", u"2147483647", {{u"2147483647", u"x.exe"}}, {}},
        HostileList{"ThreeMillionWithItsEntry", u"3000000", {{u"3000000", u"x.exe"}}, {}},
        HostileList{"TopIndexWithFirstEntries", u"2147483647", Values(u"", 1, 3),
                    ListOf(3, {{1, u"1.exe"}, {2, u"2.exe"}, {3, u"3.exe"}})},
        HostileList{"AsManyAbsentAsAllowed", platform::Itow(1 + store::kMostAbsentEntries), {{u"1", u"a.exe"}},
                    ListOf(1 + kAllowed, {{1, u"a.exe"}})},
        HostileList{"OneAbsentMoreThanAllowed", platform::Itow(2 + store::kMostAbsentEntries), {{u"1", u"a.exe"}},
                    ListOf(1, {{1, u"a.exe"}})},
        HostileList{"GapsWithinReach", u"70", {{u"1", u"a.exe"}, {u"2", u"b.exe"}, {u"3", u"c.exe"}, {u"4", u"d.exe"},
                                               {u"5", u"e.exe"}, {u"6", u"f.exe"}, {u"70", u"z.exe"}},
                    ListOf(70, {{1, u"a.exe"}, {2, u"b.exe"}, {3, u"c.exe"}, {4, u"d.exe"}, {5, u"e.exe"},
                                {6, u"f.exe"}, {70, u"z.exe"}})},
        HostileList{"EntriesBeyondTheIndexDoNotCount", u"100", Values(u"", 101, 200), {}},
        HostileList{"OtherNamesDoNotCount", u"100", Values(u"x", 1, 200), {}},
        HostileList{"LeadingZerosAreNoEntries", u"100", {{u"01", u"a.exe"}, {u"001", u"b.exe"}, {u"0", u"c.exe"}},
                    {}},
        HostileList{"ManyEntriesReadWhole", u"5000", Values(u"", 1, 5000), [] {
                        // Built by a lambda called on the spot. Nothing is absent here, so 5000
                        // entries are read in full: the limit bounds the gaps, not the size of a
                        // list.
                        Names names;
                        for (int n = 1; n <= 5000; ++n) names.push_back(platform::Itow(n) + u".exe");
                        return names;
                    }()}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(SettingsTest, AddWritesTheEntryBeforeTheIndex) {
    fake::CreateKey(store::kWatchKey);
    // Drops what the key's creation logged, so that the log covers the two adds alone.
    fake::ClearEvents();
    // The caller passes the count and the store numbers the new entry from it: 0 writes "1", and
    // the next call must pass 1 to write "2".
    store::AddListEntry(store::kWatchKey, 0, u"a.exe");
    store::AddListEntry(store::kWatchKey, 1, u"b.exe");

    EXPECT_EQ(store::ReadListAscending(store::kWatchKey), (Names{u"a.exe", u"b.exe"}));
    EXPECT_EQ(fake::Text(store::kWatchKey, store::kIndexValue), u"2");
    std::vector<std::string> writes;
    for (const auto& event : fake::Events()) {
        // rfind with position 0 matches at the start only, so this keeps the value writes and
        // leaves out other calls in the log.
        if (event.rfind("RegSetValue", 0) == 0) writes.push_back(event);
    }
    const std::string key = "RegSetValue SOFTWARE\\Apps\\Vorlane\\ExeptBack\\";
    // Entry first, "Index" second, for each add: "Index" never names an entry that has not been
    // written yet.
    EXPECT_EQ(writes, (std::vector<std::string>{key + "1", key + "Index", key + "2", key + "Index"}));
}

struct DeleteCase {
    const char* label;
    std::uint32_t row;
    Names remaining;
};

class DeleteEntryTest : public SettingsTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteEntryTest, ShiftsLaterEntriesDownAndLowersTheIndex) {
    StoreList(store::kExceptionsKey, u"4",
              {{u"1", u"a.exe"}, {u"2", u"b.exe"}, {u"3", u"c.exe"}, {u"4", u"d.exe"}});
    // With row 1 of a, b, c, d: "2" takes "c.exe", "3" takes "d.exe", "4" is deleted and "Index"
    // becomes 3.
    store::DeleteListEntry(store::kExceptionsKey, 4, GetParam().row);

    EXPECT_EQ(store::ReadListAscending(store::kExceptionsKey), GetParam().remaining);
    EXPECT_EQ(fake::Text(store::kExceptionsKey, store::kIndexValue), u"3");
    // Looked up on its own, since a list read stops at "Index" and would not show a leftover "4".
    EXPECT_FALSE(fake::Value(store::kExceptionsKey, u"4"));
    EXPECT_EQ(fake::OpenHandles(), 0u);
}

// The first row moves three entries, the second two, and the last none, where just the value is
// deleted and "Index" lowered.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeleteEntryTest,
    ::testing::Values(DeleteCase{"First", 0, {u"b.exe", u"c.exe", u"d.exe"}},
                      DeleteCase{"Second", 1, {u"a.exe", u"c.exe", u"d.exe"}},
                      DeleteCase{"Last", 3, {u"a.exe", u"b.exe", u"c.exe"}}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(SettingsTest, DeleteOfTheOnlyEntryLeavesAnEmptyList) {
    StoreList(store::kWatchKey, u"1", {{u"1", u"a.exe"}});
    store::DeleteListEntry(store::kWatchKey, 1, 0);
    // "Index" stays as "0" and is not removed with the last entry.
    EXPECT_EQ(fake::Text(store::kWatchKey, store::kIndexValue), u"0");
    EXPECT_FALSE(fake::Value(store::kWatchKey, u"1"));
    EXPECT_TRUE(store::ReadListAscending(store::kWatchKey).empty());
}

TEST_F(SettingsTest, DeleteShiftsAMissingEntryAsAnEmptyName) {
    StoreList(store::kWatchKey, u"3", {{u"1", u"a.exe"}, {u"3", u"c.exe"}});
    // Entry "2" is absent and reads as empty, so "1" is written with the empty text, "2" takes
    // "c.exe" and "3" goes. The gap moves down one place and, from then on, is a stored empty
    // value.
    store::DeleteListEntry(store::kWatchKey, 3, 0);
    EXPECT_EQ(fake::Text(store::kWatchKey, u"1"), u"");
    EXPECT_EQ(fake::Text(store::kWatchKey, u"2"), u"c.exe");
    EXPECT_FALSE(fake::Value(store::kWatchKey, u"3"));
}

// --- A registry that does not answer ---------------------------------------------------------

struct UnansweredCase {
    const char* label;
    fake::RegistryHold hold;
    bool denied;
    std::function<bool()> answered;  // the operation; whether it gave what the store holds
    store::StoreFault fault;
    std::vector<std::u16string_view> toldAs;  // the box that the programs show for a read's fault
    std::uint64_t waited;  // ms of the fake clock: one wait at most, however many values
};

// Found by googletest through the argument's type; it prints the label in place of the raw bytes
// of a struct that holds a std::function.
void PrintTo(const UnansweredCase& test, std::ostream* out) { *out << test.label; }

class UnansweredTest : public SettingsTest, public ::testing::WithParamInterface<UnansweredCase> {};

// Each operation waits once at most, reports a busy or denied registry as what it is (never
// as a missing key), shows no box itself, and changes nothing.
TEST_P(UnansweredTest, TellsTheFaultOnceAndChangesNothing) {
    const UnansweredCase& c = GetParam();
    // Seeding comes before the hold and the denial, so the operation meets a registry that has
    // something to lose.
    fake::SetText(store::kSettingsKey, store::kTimeValue, u"30");
    StoreList(store::kExceptionsKey, u"3", {{u"1", u"a.exe"}, {u"2", u"b.exe"}, {u"3", u"c.exe"}});
    fake::HoldRegistry(c.hold);
    fake::SetRegistryDenied(c.denied);
    EXPECT_EQ(c.answered(), c.fault == store::StoreFault::None);
    // Read straight after the operation, as the list read at the end of this test sets the fault
    // anew.
    EXPECT_EQ(store::LastFault(), c.fault);
    // Holds because the clock starts at 0 after the reset. A read of three entries that waited for
    // each would show 90'000 and not 30'000.
    EXPECT_EQ(fake::Now(), c.waited);
    EXPECT_TRUE(fake::Boxes().empty());
    for (const auto text : c.toldAs) EXPECT_EQ(store::FaultText(store::LastFault()), text);
    // Both are lifted before the comparison, or the store's own list read below would meet them
    // again and give no entries.
    fake::HoldRegistry(fake::RegistryHold::None);
    fake::SetRegistryDenied(false);
    EXPECT_EQ(fake::Text(store::kSettingsKey, store::kTimeValue), u"30");
    EXPECT_EQ(store::ReadListAscending(store::kExceptionsKey), (Names{u"a.exe", u"b.exe", u"c.exe"}));
}

// These helpers give true only for the full stored result. A read that meets a fault gives "0", a
// count of 0 or no entries, so none of them can pass by chance.
bool ReadsTime() { return store::ReadSetting(store::kSettingsKey, store::kTimeValue) == u"30"; }
bool ReadsCount() { return store::ReadListCount(store::kExceptionsKey) == 3; }
bool ReadsEntries() { return store::ReadListEntries(store::kExceptionsKey, 3).size() == 3; }
bool WritesTime() {
    store::WriteSetting(store::kSettingsKey, store::kTimeValue, u"40");
    // WriteSetting returns nothing, so the fake is asked whether the new text arrived.
    return fake::Text(store::kSettingsKey, store::kTimeValue) == u"40";
}
// The count 3 is given, matching the seeded list, so the edit itself is the first call to meet the
// hold.
bool Adds() { return store::AddListEntry(store::kExceptionsKey, 3, u"d.exe"); }
bool DeletesFirst() { return store::DeleteListEntry(store::kExceptionsKey, 3, 0); }

// Kept as a named string because the cases hold views of it; a temporary would be gone by the time
// they are compared.
const std::u16string kDenied = std::u16string(store::kDeniedText) + std::u16string(fake::kRegistryLocation);
constexpr auto kWrite = fake::RegistryHold::Write;
constexpr auto kExclusive = fake::RegistryHold::Exclusive;
constexpr auto kNone = fake::RegistryHold::None;
using store::StoreFault;

// A write hold lets reads through at once but stops edits; an exclusive hold stops reads as well.
// Either costs the full wait of 30'000 ms, while a denial is told at once, with 0 waited. The box
// text is given for reads only and left empty for writes and list edits.
INSTANTIATE_TEST_SUITE_P(
    Operations, UnansweredTest,
    ::testing::Values(
        UnansweredCase{"ReadUnderWriteLock", kWrite, false, ReadsTime, StoreFault::None, {}, 0},
        UnansweredCase{"ReadUnderExclusiveLock", kExclusive, false, ReadsTime, StoreFault::Busy,
                       {store::kBusyText}, 30'000},
        UnansweredCase{"ReadDenied", kNone, true, ReadsTime, StoreFault::Denied, {kDenied}, 0},
        UnansweredCase{"CountUnderExclusiveLock", kExclusive, false, ReadsCount, StoreFault::Busy,
                       {store::kBusyText}, 30'000},
        UnansweredCase{"EntriesUnderExclusiveLock", kExclusive, false, ReadsEntries, StoreFault::Busy,
                       {store::kBusyText}, 30'000},
        UnansweredCase{"WriteUnderWriteLock", kWrite, false, WritesTime, StoreFault::Busy, {}, 30'000},
        UnansweredCase{"AddUnderWriteLock", kWrite, false, Adds, StoreFault::Busy, {}, 30'000},
        UnansweredCase{"AddDenied", kNone, true, Adds, StoreFault::Denied, {}, 0},
        UnansweredCase{"DeleteUnderWriteLock", kWrite, false, DeletesFirst, StoreFault::Busy, {}, 30'000},
        UnansweredCase{"DeleteUnderExclusiveLock", kExclusive, false, DeletesFirst, StoreFault::Busy, {}, 30'000},
        UnansweredCase{"DeleteDenied", kNone, true, DeletesFirst, StoreFault::Denied, {}, 0}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(SettingsTest, DeleteFromAMissingSubkeyReportsItAndStoresNothing) {
    // The caller claims two entries in a subkey that doesn't exist. The edit must fail there and
    // not create the key while moving entries.
    EXPECT_FALSE(store::DeleteListEntry(store::kWatchKey, 2, 0));
    EXPECT_EQ(store::LastFault(), store::StoreFault::MissingKey);
    EXPECT_TRUE(fake::Boxes().empty());
    EXPECT_FALSE(fake::KeyExists(store::kWatchKey));
}

// The count lives with the list: an edit that was stored moves it, one that was not leaves it.
TEST_F(SettingsTest, NumberedListKeepsItsCountInStepWithItsEdits) {
    StoreList(store::kWatchKey, u"2", {{u"1", u"a.exe"}, {u"2", u"b.exe"}});
    store::NumberedList list(store::kWatchKey);
    // A new list has the count 0 until this read. An Add before it would take number 1 and
    // overwrite the stored "a.exe".
    EXPECT_EQ(list.ReadCount(), store::StoreFault::None);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Add(u"c.exe"), store::StoreFault::None);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Delete(0), store::StoreFault::None);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.ReadEntries().entries, (Names{u"b.exe", u"c.exe"}));
    // The count is 2, so the highest valid row is 1. The subkey exists, so the fault is Failed and
    // not MissingKey.
    EXPECT_EQ(list.Delete(2), store::StoreFault::Failed);  // no entry 3
    fake::HoldRegistry(fake::RegistryHold::Write);
    EXPECT_EQ(list.Add(u"d.exe"), store::StoreFault::Busy);
    // Still 2 after two edits that were refused. Had the count moved, the next Add would leave a
    // gap or write over an entry.
    EXPECT_EQ(list.Count(), 2u);
    fake::HoldRegistry(fake::RegistryHold::None);
    EXPECT_EQ(fake::Text(store::kWatchKey, store::kIndexValue), u"2");
}

// A stored text and the number it should read as.
struct NumberCase {
    const char* label;
    std::u16string text;
    std::int32_t value;
};

class NumberSettingTest : public SettingsTest, public ::testing::WithParamInterface<NumberCase> {};

// The typed read parses as Wtol does, saturation included, and the write is Itow's text.
TEST_P(NumberSettingTest, ReadsTheTextAsWtolAndWritesItsDecimal) {
    fake::SetText(store::kMemoryKey, store::kMemoryBeforeValue, GetParam().text);
    const store::Number read = store::ReadNumber(store::kMemoryBefore);
    EXPECT_EQ(read.value, GetParam().value);
    EXPECT_EQ(read.fault, store::StoreFault::None);
    // Written under the other name, so the text checked next can't be the seeded one. The text is
    // not kept as it was: "30s" comes back as "30" and "  -42" as "-42".
    store::WriteNumber(store::kMemoryAfter, read.value);
    EXPECT_EQ(fake::Text(store::kMemoryKey, store::kMemoryAfterValue), platform::Itow(GetParam().value));
}

// Reading stops at the first character that is no digit, so "30s" gives 30, while "s30" has no
// digits to begin with and gives 0. Numbers beyond 32 bits stop at the nearest end of the range
// and do not wrap round.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberSettingTest,
    ::testing::Values(NumberCase{"Digits", u"30", 30}, NumberCase{"DigitsThenLetters", u"30s", 30},
                      NumberCase{"Letter", u"s30", 0}, NumberCase{"Empty", u"", 0},
                      NumberCase{"SpaceAndSign", u"  -42", -42}, NumberCase{"Above32Bits", u"9999999999", INT32_MAX},
                      NumberCase{"Below32Bits", u"-9999999999", INT32_MIN}),
    [](const auto& test) { return std::string(test.param.label); });

// The start reads the entries up to the count it was given, and no "Index" again: nothing
// at all for an empty list.
TEST_F(SettingsTest, EntriesAreReadUpToTheGivenCountOnly) {
    StoreList(store::kWatchKey, u"3", {{u"1", u"a.exe"}, {u"2", u"b.exe"}, {u"3", u"c.exe"}});
    fake::ClearEvents();
    // The count given is below the stored "Index" of 3, so a read that looked at "Index" again
    // would return a third name.
    EXPECT_EQ(store::ReadListEntries(store::kWatchKey, 2), (Names{u"a.exe", u"b.exe"}));
    EXPECT_TRUE(store::ReadListEntries(store::kWatchKey, 0).empty());
    // Searches the whole event text. The watch key's path does not contain "Index", so a match
    // could only come from the value's name.
    for (const auto& event : fake::Events()) EXPECT_EQ(event.find("Index"), std::string::npos) << event;
}

}  // namespace
