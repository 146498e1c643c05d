#include "store/settings.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace store {

namespace {

void ShowMissingKeyBox() {
    platform::MessageBox(std::nullopt, kMissingKeyText, kMissingKeyCaption, platform::MB_OK);
}

std::u16string ReadValue(const platform::RegKey& key, std::u16string_view name) {
    const auto size = platform::RegQueryValueSize(key, name);
    if (!size || *size == 0 || *size > kMaxValueBytes) return {};
    const auto value = platform::RegQueryValue(key, name);
    return value ? platform::SzText(value->data) : std::u16string{};
}

// The number of the list entry that `name` names ("1" and on, no leading zero), when it is
// one of the first `count`.
std::optional<std::int32_t> EntryNumber(std::u16string_view name, std::int32_t count) {
    if (name.empty() || name.size() > 10 || name.front() == u'0') return std::nullopt;
    std::int64_t number = 0;
    for (const char16_t c : name) {
        if (c < u'0' || c > u'9') return std::nullopt;
        number = number * 10 + (c - u'0');
    }
    if (number > count) return std::nullopt;
    return static_cast<std::int32_t>(number);
}

// The entries a list can really hold: "Index" while no more than kMostAbsentEntries of
// them are absent; beyond that the list ends at its last entry present within that reach.
// Gaps inside a list still read as empty names, while no stored "Index" or entry number can
// make a read cost much more than the values that are there.
std::int32_t BoundedCount(std::u16string_view subkey, std::int32_t index) {
    if (index <= 0) return 0;
    const auto key = platform::RegOpenKey(subkey);
    if (!key) return 0;
    std::vector<std::int32_t> present;
    for (const auto& name : platform::RegEnumValues(*key)) {
        if (const auto number = EntryNumber(name, index)) present.push_back(*number);
    }
    const std::int64_t reach = static_cast<std::int64_t>(present.size()) + kMostAbsentEntries;
    if (index <= reach) return index;
    std::int32_t end = 0;
    for (const std::int32_t number : present) {
        if (number <= reach) end = std::max(end, number);
    }
    return end;
}

std::int32_t ListCount(std::u16string_view subkey) {
    return BoundedCount(subkey, platform::Wtol(ReadSetting(subkey, kIndexValue)));
}

enum class Order { Ascending, Descending };

// The entries of a numbered list, read one by one in the given order of their numbers.
std::vector<std::u16string> ReadEntries(std::u16string_view subkey, Order order) {
    const std::int32_t count = ListCount(subkey);
    std::vector<std::u16string> list;
    list.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t number = order == Order::Ascending ? i + 1 : count - i;
        list.push_back(ReadSetting(subkey, platform::Itow(number)));
    }
    return list;
}

// The decimal name of a list entry; counts are unsigned, so "Index" may pass 2^31.
std::u16string EntryName(std::uint32_t number) {
    std::u16string name;
    do {
        name.insert(name.begin(), static_cast<char16_t>(u'0' + number % 10));
        number /= 10;
    } while (number != 0);
    return name;
}

}  // namespace

std::u16string ReadSetting(std::u16string_view subkey, std::u16string_view name) {
    const auto key = platform::RegOpenKey(subkey);
    if (!key) {
        ShowMissingKeyBox();
        return u"0";
    }
    return ReadValue(*key, name);
}

void WriteSetting(std::u16string_view subkey, std::u16string_view name, std::u16string_view text) {
    const auto key = platform::RegCreateKey(subkey);
    if (!key) return;
    platform::RegSetValue(*key, name, platform::RegType::Sz, platform::SzBytes(text));
    platform::RegFlushKey(*key);
}

void DeleteSetting(std::u16string_view subkey, std::u16string_view name) {
    const auto key = platform::RegOpenKey(subkey);
    if (!key) {
        ShowMissingKeyBox();
        return;
    }
    platform::RegDeleteValue(*key, name);
}

std::uint32_t ReadListCount(std::u16string_view subkey) { return static_cast<std::uint32_t>(ListCount(subkey)); }

std::vector<std::u16string> ReadListAscending(std::u16string_view subkey) {
    return ReadEntries(subkey, Order::Ascending);
}

std::vector<std::u16string> ReadListDescending(std::u16string_view subkey) {
    return ReadEntries(subkey, Order::Descending);
}

void AddListEntry(std::u16string_view subkey, std::uint32_t count, std::u16string_view name) {
    WriteSetting(subkey, EntryName(count + 1), name);
    WriteSetting(subkey, kIndexValue, EntryName(count + 1));
}

void DeleteListEntry(std::u16string_view subkey, std::uint32_t count, std::uint32_t row) {
    if (count == 0 || row >= count) return;
    for (std::uint32_t k = row + 1; k < count; ++k) {
        WriteSetting(subkey, EntryName(k), ReadSetting(subkey, EntryName(k + 1)));
    }
    DeleteSetting(subkey, EntryName(count));
    WriteSetting(subkey, kIndexValue, EntryName(count - 1));
}

}  // namespace store
