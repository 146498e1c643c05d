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

// The text of a value; the empty text when it is absent, empty or longer than the limit.
// A missing subkey shows the missing-key box and gives "0"; a read never creates a key.
std::u16string ReadSetting(std::u16string_view subkey, std::u16string_view name);

// Stores the text as REG_SZ, creating missing subkeys, and flushes it at once. Failures
// are silent.
void WriteSetting(std::u16string_view subkey, std::u16string_view name,
                  std::u16string_view text);

// Removes a value; a missing subkey shows the missing-key box and removes nothing.
void DeleteSetting(std::u16string_view subkey, std::u16string_view name);

// --- Numbered lists: "Index" = N and the entries "1".."N" ---------------------------------

// Absent entries that a list may hold beside those present: a list read costs no more than
// its stored entries and this many empty names, whatever "Index" says.
inline constexpr std::int32_t kMostAbsentEntries = 64;

// How many entries a list holds: "Index" when at most kMostAbsentEntries of the entries
// "1".."Index" are absent; else the number of its last entry present among the first
// (entries present + kMostAbsentEntries). 0 for a negative "Index". Every read of the list
// reads this many entries.
std::uint32_t ReadListCount(std::u16string_view subkey);

// Entries "1" up to "N", as the configuration program shows them.
std::vector<std::u16string> ReadListAscending(std::u16string_view subkey);

// Entries "N" down to "1", as the service loads them.
std::vector<std::u16string> ReadListDescending(std::u16string_view subkey);

// Appends entry count + 1 and then raises "Index" to it.
void AddListEntry(std::u16string_view subkey, std::uint32_t count, std::u16string_view name);

// Removes entry `row` + 1 of `count` (row counts from 0): the later entries move down one,
// the old last value is deleted, then "Index" = count - 1.
void DeleteListEntry(std::u16string_view subkey, std::uint32_t count, std::uint32_t row);

}  // namespace store
