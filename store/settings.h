// The settings store: every value the programs share lies under one registry key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store {

inline constexpr std::u16string_view kSettingsKey = u"SOFTWARE\\Apps\\Vorlane\\Settings";
inline constexpr std::u16string_view kMemoryKey = u"SOFTWARE\\Apps\\Vorlane\\Memory_Watch";
inline constexpr std::u16string_view kExceptionsKey = u"SOFTWARE\\Apps\\Vorlane\\Exept";
inline constexpr std::u16string_view kWatchKey = u"SOFTWARE\\Apps\\Vorlane\\ExeptBack";

inline constexpr std::u16string_view kTimeValue = u"Time";
inline constexpr std::u16string_view kMemoryBeforeValue = u"MemoryTotal";
inline constexpr std::u16string_view kMemoryAfterValue = u"MemoryTotalWas";
inline constexpr std::u16string_view kIndexValue = u"Index";

// The longest data that reads back: 126 characters and the NUL.
inline constexpr std::uint32_t kMaxValueBytes = 254;

inline constexpr std::u16string_view kMissingKeyText =
    u"Ошибка!Не найден RegKey!Программа завершена.";
inline constexpr std::u16string_view kMissingKeyCaption = u"Ошибка!!!";
// A registry that another program holds for longer than the program's wait, and one that
// this user may not read or write (the text is followed by where the registry lies). Both
// have the missing-key box's caption.
inline constexpr std::u16string_view kBusyText = u"Ошибка!Реестр занят другой программой!Данные не прочитаны.";
inline constexpr std::u16string_view kDeniedText = u"Ошибка!Нет доступа к реестру: ";

// What kept the calling thread's last store operation from the registry. The store shows no
// box: each program tells a fault as its own behaviour asks, with FaultText where that is
// the store's box.
enum class StoreFault {
    None,
    MissingKey,
    Busy,    // another program held the registry for longer than the program's wait
    Denied,  // this user may not read or write the registry
    Failed,  // the registry refused the call for another reason
};
StoreFault LastFault();

// Whether the fault is a busy or a denied registry, which later calls would meet too.
bool IsUnanswered(StoreFault fault);

// The text of the box that tells a fault of a read or a delete (caption kMissingKeyCaption,
// MB_OK, no owner): a missing key, and any other failure, have the missing-key text.
std::u16string FaultText(StoreFault fault);

// The text of a value; the empty text when it is absent, empty or longer than the limit.
// A missing subkey, or a busy or denied registry, gives "0" and LastFault tells it; a read
// never creates a key.
std::u16string ReadSetting(std::u16string_view subkey, std::u16string_view name);

// Stores the text as REG_SZ, creating missing subkeys, and flushes it at once. LastFault
// tells a failure.
void WriteSetting(std::u16string_view subkey, std::u16string_view name,
                  std::u16string_view text);

// Removes a value; a missing subkey, or a busy or denied registry, removes nothing and
// LastFault tells it.
void DeleteSetting(std::u16string_view subkey, std::u16string_view name);

// --- Settings that hold a number ------------------------------------------------------------

struct NumberSetting {
    std::u16string_view subkey;
    std::u16string_view name;
};

// The cleaning period in seconds: the configuration program's Apply writes it, the service
// reads it once at its start.
inline constexpr NumberSetting kPeriod{kSettingsKey, kTimeValue};
// The free memory in KB before and after the service's last cleaning: the service writes
// them every cycle, the Monitoring page reads them.
inline constexpr NumberSetting kMemoryBefore{kMemoryKey, kMemoryBeforeValue};
inline constexpr NumberSetting kMemoryAfter{kMemoryKey, kMemoryAfterValue};

// A number read, and what kept the read from the registry.
struct Number {
    std::int32_t value = 0;
    StoreFault fault = StoreFault::None;
};

// The text as Wtol reads it (white space, a sign, digits; held within 32 bits; no digits
// give 0). A read that met a fault gives 0.
Number ReadNumber(const NumberSetting& setting);

// The number as Itow writes it; LastFault tells a failure.
void WriteNumber(const NumberSetting& setting, std::int32_t value);

// A range of periods in seconds, both ends included.
struct PeriodRange {
    std::int32_t least;
    std::int32_t most;
    constexpr bool Holds(std::int32_t seconds) const { return seconds >= least && seconds <= most; }
};

// The period is checked three times, each range wider than the one before, since each check
// guards something else:
// - kTypedPeriod: the Settings page's edit takes what its three digits hold; beyond that the
//   dialog's exchange prompts and keeps the dialog as it is;
// - kAppliedPeriod: Apply stores only the periods the program offers, and refuses any other
//   typed period with kDefaultPeriod in its place;
// - kServicePeriod: "Time" may also come from another writer (reg, an installation), so the
//   service runs with every period it can sleep, from the shortest that Apply stores up to
//   90 minutes less a second; beyond that it ends.
inline constexpr PeriodRange kTypedPeriod{10, 999};
inline constexpr PeriodRange kAppliedPeriod{10, 450};
inline constexpr PeriodRange kServicePeriod{10, 5399};
inline constexpr std::int32_t kDefaultPeriod = 15;

// --- Numbered lists: "Index" = N and the entries "1".."N" ---------------------------------

// Absent entries that a list may hold beside those present: a list read costs no more than
// its stored entries and this many empty names, whatever "Index" says.
inline constexpr std::int32_t kMostAbsentEntries = 64;

// How many entries a list holds: "Index" when at most kMostAbsentEntries of the entries
// "1".."Index" are absent; else the number of its last entry present among the first
// (entries present + kMostAbsentEntries). 0 for a negative "Index". Every read of the list
// reads this many entries. A busy or denied registry gives 0; LastFault tells it.
std::uint32_t ReadListCount(std::u16string_view subkey);

// Entries "1" up to `count`, as the configuration program shows them, for a count that
// ReadListCount gave. A busy or denied registry ends the read and gives no entries.
std::vector<std::u16string> ReadListEntries(std::u16string_view subkey, std::uint32_t count);

enum class ListOrder {
    Ascending,   // "1" up to "N", as the configuration program shows them
    Descending,  // "N" down to "1", as the service loads them
};

// A list as read, and the faults that its reads met, one for each read that met one, in
// the order they met them: a program tells each as its behaviour asks.
struct ListRead {
    std::vector<std::u16string> entries;
    std::vector<StoreFault> faults;

    // Whether the read ended at a busy or a denied registry.
    bool Unanswered() const { return !faults.empty() && IsUnanswered(faults.back()); }
};

// The count, then the entries in the given order. A busy or denied registry ends the read
// and gives no entries.
ListRead ReadList(std::u16string_view subkey, ListOrder order);

std::vector<std::u16string> ReadListAscending(std::u16string_view subkey);
std::vector<std::u16string> ReadListDescending(std::u16string_view subkey);

// The list edits are each one registry transaction, their writes in the order below: a
// program killed in one leaves the list as it was or as the edit leaves it, and other
// programs never see it halfway. False, with nothing changed, when the edit could not be
// stored; LastFault tells why.

// Appends entry count + 1 and then raises "Index" to it.
bool AddListEntry(std::u16string_view subkey, std::uint32_t count, std::u16string_view name);

// Removes entry `row` + 1 of `count` (row counts from 0): the later entries move down one,
// the old last value is deleted, then "Index" = count - 1.
bool DeleteListEntry(std::u16string_view subkey, std::uint32_t count, std::uint32_t row);

// A numbered list that a program edits: its subkey and the count of its entries, which the
// program reads once and then keeps in step with every edit it stores.
class NumberedList {
public:
    explicit constexpr NumberedList(std::u16string_view subkey) : subkey_(subkey) {}

    std::u16string_view Subkey() const { return subkey_; }
    std::uint32_t Count() const { return count_; }

    // The count := ReadListCount; the fault the read met.
    StoreFault ReadCount();
    // Entries "1" up to the count, and the faults their reads met.
    ListRead ReadEntries() const;
    // AddListEntry after the count, then the count one more; the fault when not stored.
    StoreFault Add(std::u16string_view name);
    // DeleteListEntry of entry `row` + 1, then the count one less; the fault when not stored.
    StoreFault Delete(std::uint32_t row);

private:
    std::u16string_view subkey_;
    std::uint32_t count_ = 0;
};

}  // namespace store
