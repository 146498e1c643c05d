#include "store/settings.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace store {

namespace {

thread_local StoreFault lastFault = StoreFault::None;

StoreFault FaultOf(platform::RegError error) {
    switch (error) {
        case platform::RegError::NotFound: return StoreFault::MissingKey;
        case platform::RegError::Busy: return StoreFault::Busy;
        case platform::RegError::AccessDenied: return StoreFault::Denied;
        case platform::RegError::None:
        case platform::RegError::Failed: break;
    }
    return StoreFault::Failed;
}

// A value that is not there is no fault; a registry that does not answer is.
bool Unanswered() {
    const platform::RegError error = platform::RegLastError();
    return error == platform::RegError::Busy || error == platform::RegError::AccessDenied;
}

// The box that tells a fault: the missing-key box for MissingKey and Failed.
void ShowFaultBox(StoreFault fault) {
    std::u16string text(kMissingKeyText);
    if (fault == StoreFault::Busy) text = kBusyText;
    if (fault == StoreFault::Denied) text = std::u16string(kDeniedText) + platform::RegLocation();
    platform::MessageBox(std::nullopt, text, kMissingKeyCaption, platform::MB_OK);
}

// Records why the last registry call failed, and tells it.
void Report() {
    lastFault = FaultOf(platform::RegLastError());
    ShowFaultBox(lastFault);
}

// Records why the last registry call failed; false.
bool Refused() {
    lastFault = FaultOf(platform::RegLastError());
    return false;
}

// The text of stored data: absent when empty or longer than the limit.
std::u16string TextOf(const std::optional<platform::RegValue>& value) {
    if (!value || value->data.empty() || value->data.size() > kMaxValueBytes) return {};
    return platform::SzText(value->data);
}

// None when the registry does not answer.
std::optional<std::u16string> ReadValue(const platform::RegKey& key, std::u16string_view name) {
    const auto size = platform::RegQueryValueSize(key, name);
    if (!size && Unanswered()) return std::nullopt;
    if (!size || *size == 0 || *size > kMaxValueBytes) return std::u16string();
    const auto value = platform::RegQueryValue(key, name);
    if (!value && Unanswered()) return std::nullopt;
    return TextOf(value);
}

bool WriteText(const platform::RegKey& key, std::u16string_view name, std::u16string_view text) {
    return platform::RegSetValue(key, name, platform::RegType::Sz, platform::SzBytes(text)) || Refused();
}

// WriteSetting's steps; false when one failed.
bool Write(std::u16string_view subkey, std::u16string_view name, std::u16string_view text) {
    const auto key = platform::RegCreateKey(subkey);
    if (!key) return Refused();
    return WriteText(*key, name, text) && (platform::RegFlushKey(*key) || Refused());
}

// Runs `edit` in one registry transaction and commits it when every step succeeded.
template <typename Edit>
bool InOneTransaction(Edit&& edit) {
    lastFault = StoreFault::None;
    auto transaction = platform::RegBeginTransaction();
    if (!transaction) return Refused();
    if (!edit()) return false;
    return transaction->Commit() || Refused();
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
    if (!key) {
        if (Unanswered()) Report();
        return 0;
    }
    const auto names = platform::RegEnumValues(*key);
    if (Unanswered()) {
        Report();
        return 0;
    }
    std::vector<std::int32_t> present;
    for (const auto& name : names) {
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
    const std::int32_t index = platform::Wtol(ReadSetting(subkey, kIndexValue));
    if (RegistryUnavailable()) return 0;
    return BoundedCount(subkey, index);
}

enum class Order { Ascending, Descending };

// The first `count` entries of a numbered list, read one by one in the given order of their
// numbers; none once the registry does not answer.
std::vector<std::u16string> ReadEntries(std::u16string_view subkey, std::int32_t count, Order order) {
    std::vector<std::u16string> list;
    list.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t number = order == Order::Ascending ? i + 1 : count - i;
        list.push_back(ReadSetting(subkey, platform::Itow(number)));
        if (RegistryUnavailable()) return {};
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

StoreFault LastFault() { return lastFault; }

bool RegistryUnavailable() { return lastFault == StoreFault::Busy || lastFault == StoreFault::Denied; }

std::u16string ReadSetting(std::u16string_view subkey, std::u16string_view name) {
    lastFault = StoreFault::None;
    const auto key = platform::RegOpenKey(subkey);
    if (!key) {
        Report();
        return u"0";
    }
    auto text = ReadValue(*key, name);
    if (!text) {
        Report();
        return u"0";
    }
    return std::move(*text);
}

void WriteSetting(std::u16string_view subkey, std::u16string_view name, std::u16string_view text) {
    lastFault = StoreFault::None;
    Write(subkey, name, text);
}

void DeleteSetting(std::u16string_view subkey, std::u16string_view name) {
    lastFault = StoreFault::None;
    const auto key = platform::RegOpenKey(subkey);
    if (!key) {
        Report();
        return;
    }
    if (!platform::RegDeleteValue(*key, name) && Unanswered()) Report();
}

std::uint32_t ReadListCount(std::u16string_view subkey) { return static_cast<std::uint32_t>(ListCount(subkey)); }

std::vector<std::u16string> ReadListEntries(std::u16string_view subkey, std::uint32_t count) {
    return ReadEntries(subkey, static_cast<std::int32_t>(count), Order::Ascending);
}

std::vector<std::u16string> ReadListAscending(std::u16string_view subkey) {
    const std::int32_t count = ListCount(subkey);
    return ReadEntries(subkey, count, Order::Ascending);
}

std::vector<std::u16string> ReadListDescending(std::u16string_view subkey) {
    const std::int32_t count = ListCount(subkey);
    return ReadEntries(subkey, count, Order::Descending);
}

bool AddListEntry(std::u16string_view subkey, std::uint32_t count, std::u16string_view name) {
    return InOneTransaction([&] {
        return Write(subkey, EntryName(count + 1), name) && Write(subkey, kIndexValue, EntryName(count + 1));
    });
}

bool DeleteListEntry(std::u16string_view subkey, std::uint32_t count, std::uint32_t row) {
    if (count == 0 || row >= count) return false;
    // A missing subkey is told before the transaction, which no box may hold open.
    lastFault = StoreFault::None;
    if (!platform::RegOpenKey(subkey)) {
        if (Unanswered()) return Refused();
        Report();
        return false;
    }
    return InOneTransaction([&] {
        // One key for the whole shift: a list of many entries moves in one pass.
        const auto key = platform::RegOpenKey(subkey);
        if (!key) return Refused();
        for (std::uint32_t k = row + 1; k < count; ++k) {
            const auto value = platform::RegQueryValue(*key, EntryName(k + 1));
            if (!value && Unanswered()) return Refused();
            if (!WriteText(*key, EntryName(k), TextOf(value))) return false;
        }
        if (!platform::RegDeleteValue(*key, EntryName(count)) && Unanswered()) return Refused();
        return WriteText(*key, kIndexValue, EntryName(count - 1)) && (platform::RegFlushKey(*key) || Refused());
    });
}

}  // namespace store
