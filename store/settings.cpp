#include "store/settings.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace store {

namespace {

void ShowMissingKeyBox() {
    platform::MessageBox(std::nullopt, kMissingKeyText, kMissingKeyCaption, platform::MB_OK);
}

// Stored data taken as UTF-16 text, up to its first NUL or the end of the data.
std::u16string TextOf(const std::vector<std::byte>& data) {
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    text.resize(std::min(text.size(), text.find(u'\0')));
    return text;
}

std::vector<std::byte> SzBytes(std::u16string_view text) {
    std::vector<std::byte> data((text.size() + 1) * 2, std::byte{0});
    std::memcpy(data.data(), text.data(), text.size() * 2);
    return data;
}

std::u16string ReadValue(const platform::RegKey& key, std::u16string_view name) {
    const auto size = platform::RegQueryValueSize(key, name);
    if (!size || *size == 0 || *size > kMaxValueBytes) return {};
    const auto value = platform::RegQueryValue(key, name);
    return value ? TextOf(value->data) : std::u16string{};
}

// The entries a subkey can really hold: no more than it has values, and never fewer than
// its highest entry that is present, so a gap inside the list still reads as an empty
// name while an "Index" far beyond the values cannot make a reader loop or grow without
// bound.
std::int32_t BoundedCount(std::u16string_view subkey, std::int32_t index) {
    if (index <= 0) return 0;
    const auto key = platform::RegOpenKey(subkey);
    if (!key) return 0;
    const auto names = platform::RegEnumValues(*key);
    std::int32_t highest = 0;
    for (const auto& name : names) {
        if (name.empty() || name.front() == u'0' || name.size() > 10) continue;
        if (!std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
            continue;
        }
        highest = std::max(highest, platform::Wtol(name));
    }
    const auto held = static_cast<std::int32_t>(std::min<std::size_t>(names.size(), INT32_MAX));
    return std::min(index, std::max(held, highest));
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
    platform::RegSetValue(*key, name, platform::RegType::Sz, SzBytes(text));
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
