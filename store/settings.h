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

// What kept the calling thread's last store operation from the registry; the operation's
// own box, if it has one, has told the user already.
enum class StoreFault {
    None,
    MissingKey,
    Busy,    // another program held the registry for longer than the program's wait
    Denied,  // this user may not read or write the registry
    Failed,  // the registry refused the call for another reason
};
StoreFault LastFault();

// Whether the last operation met a busy or a denied registry, which later calls would meet
// too.
bool RegistryUnavailable();

// The text of a value; the empty text when it is absent, empty or longer than the limit.
// A missing subkey, or a busy or denied registry, shows its box and gives "0"; a read never
// creates a key.
std::u16string ReadSetting(std::u16string_view subkey, std::u16string_view name);

// Stores the text as REG_SZ, creating missing subkeys, and flushes it at once. Failures
// show nothing; LastFault tells them.
void WriteSetting(std::u16string_view subkey, std::u16string_view name,
                  std::u16string_view text);

// Removes a value; a missing subkey, or a busy or denied registry, shows its box and
// removes nothing.
void DeleteSetting(std::u16string_view subkey, std::u16string_view name);

// --- Numbered lists: "Index" = N and the entries "1".."N" ---------------------------------

// Absent entries that a list may hold beside those present: a list read costs no more than
// its stored entries and this many empty names, whatever "Index" says.
inline constexpr std::int32_t kMostAbsentEntries = 64;

// How many entries a list holds: "Index" when at most kMostAbsentEntries of the entries
// "1".."Index" are absent; else the number of its last entry present among the first
// (entries present + kMostAbsentEntries). 0 for a negative "Index". Every read of the list
// reads this many entries. A busy or denied registry gives 0 after its box.
std::uint32_t ReadListCount(std::u16string_view subkey);

// Entries "1" up to `count`, as the configuration program shows them, for a count that
// ReadListCount gave. A busy or denied registry ends the read after one box and gives no
// entries.
std::vector<std::u16string> ReadListEntries(std::u16string_view subkey, std::uint32_t count);

// Entries "1" up to "N", as the configuration program shows them.
std::vector<std::u16string> ReadListAscending(std::u16string_view subkey);

// Entries "N" down to "1", as the service loads them.
std::vector<std::u16string> ReadListDescending(std::u16string_view subkey);

// The list edits are each one registry transaction, their writes in the order below: a
// program killed in one leaves the list as it was or as the edit leaves it, and other
// programs never see it halfway. False, with nothing changed and no box, when the edit
// could not be stored; LastFault tells why.

// Appends entry count + 1 and then raises "Index" to it.
bool AddListEntry(std::u16string_view subkey, std::uint32_t count, std::u16string_view name);

// Removes entry `row` + 1 of `count` (row counts from 0): the later entries move down one,
// the old last value is deleted, then "Index" = count - 1. A missing subkey shows the
// missing-key box.
bool DeleteListEntry(std::u16string_view subkey, std::uint32_t count, std::uint32_t row);

}  // namespace store
