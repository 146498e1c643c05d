#include "store/settings.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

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

// Records why the last registry call failed.
StoreFault Record() {
    lastFault = FaultOf(platform::RegLastError());
    return lastFault;
}

// Records why the last registry call failed; false.
bool Refused() {
    Record();
    return false;
}

// A fault of an edit that stored nothing but named no reason is a failure all the same.
StoreFault NotStored() { return lastFault == StoreFault::None ? StoreFault::Failed : lastFault; }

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
struct Counted {
    std::int32_t count = 0;
    StoreFault fault = StoreFault::None;
};

Counted BoundedCount(std::u16string_view subkey, std::int32_t index) {
    if (index <= 0) return {};
    const auto key = platform::RegOpenKey(subkey);
    // A subkey gone since "Index" was read holds no entries.
    if (!key) return {0, Unanswered() ? Record() : StoreFault::None};
    const auto names = platform::RegEnumValues(*key);
    if (Unanswered()) return {0, Record()};
    std::vector<std::int32_t> present;
    for (const auto& name : names) {
        if (const auto number = EntryNumber(name, index)) present.push_back(*number);
    }
    const std::int64_t reach = static_cast<std::int64_t>(present.size()) + kMostAbsentEntries;
    if (index <= reach) return {index};
    std::int32_t end = 0;
    for (const std::int32_t number : present) {
        if (number <= reach) end = std::max(end, number);
    }
    return {end};
}

// A fault of the "Index" read gives no entries: its "0" counts none.
Counted ListCount(std::u16string_view subkey) {
    const std::u16string index = ReadSetting(subkey, kIndexValue);
    if (lastFault != StoreFault::None) return {0, lastFault};
    return BoundedCount(subkey, platform::Wtol(index));
}

// The first `count` entries of a numbered list, read one by one in the given order of their
// numbers; none once the registry does not answer. An entry whose read met a missing subkey
// is its "0", as any read's.
ListRead ReadEntriesUpTo(std::u16string_view subkey, std::int32_t count, ListOrder order) {
    ListRead read;
    read.entries.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t number = order == ListOrder::Ascending ? i + 1 : count - i;
        auto text = ReadSetting(subkey, platform::Itow(number));
        if (lastFault != StoreFault::None) read.faults.push_back(lastFault);
        if (IsUnanswered(lastFault)) {
            read.entries.clear();
            return read;
        }
        read.entries.push_back(std::move(text));
    }
    return read;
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

bool IsUnanswered(StoreFault fault) { return fault == StoreFault::Busy || fault == StoreFault::Denied; }

std::u16string FaultText(StoreFault fault) {
    if (fault == StoreFault::Busy) return std::u16string(kBusyText);
    if (fault == StoreFault::Denied) return std::u16string(kDeniedText) + platform::RegLocation();
    return std::u16string(kMissingKeyText);
}

std::u16string ReadSetting(std::u16string_view subkey, std::u16string_view name) {
    lastFault = StoreFault::None;
    const auto key = platform::RegOpenKey(subkey);
    if (!key) {
        Record();
        return u"0";
    }
    auto text = ReadValue(*key, name);
    if (!text) {
        Record();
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
        Record();
        return;
    }
    if (!platform::RegDeleteValue(*key, name) && Unanswered()) Record();
}

Number ReadNumber(const NumberSetting& setting) {
    const std::int32_t value = platform::Wtol(ReadSetting(setting.subkey, setting.name));
    return {value, lastFault};
}

void WriteNumber(const NumberSetting& setting, std::int32_t value) {
    WriteSetting(setting.subkey, setting.name, platform::Itow(value));
}

std::uint32_t ReadListCount(std::u16string_view subkey) { return static_cast<std::uint32_t>(ListCount(subkey).count); }

std::vector<std::u16string> ReadListEntries(std::u16string_view subkey, std::uint32_t count) {
    return ReadEntriesUpTo(subkey, static_cast<std::int32_t>(count), ListOrder::Ascending).entries;
}

ListRead ReadList(std::u16string_view subkey, ListOrder order) {
    const Counted counted = ListCount(subkey);
    if (counted.fault != StoreFault::None) return {{}, {counted.fault}};
    return ReadEntriesUpTo(subkey, counted.count, order);
}

std::vector<std::u16string> ReadListAscending(std::u16string_view subkey) {
    return ReadList(subkey, ListOrder::Ascending).entries;
}

std::vector<std::u16string> ReadListDescending(std::u16string_view subkey) {
    return ReadList(subkey, ListOrder::Descending).entries;
}

bool AddListEntry(std::u16string_view subkey, std::uint32_t count, std::u16string_view name) {
    return InOneTransaction([&] {
        return Write(subkey, EntryName(count + 1), name) && Write(subkey, kIndexValue, EntryName(count + 1));
    });
}

bool DeleteListEntry(std::u16string_view subkey, std::uint32_t count, std::uint32_t row) {
    lastFault = StoreFault::None;
    if (count == 0 || row >= count) return false;
    // A missing subkey is found before the transaction, so that the box that tells it holds
    // no transaction open.
    if (!platform::RegOpenKey(subkey)) return Refused();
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

StoreFault NumberedList::ReadCount() {
    const Counted counted = ListCount(subkey_);
    count_ = static_cast<std::uint32_t>(counted.count);
    return counted.fault;
}

ListRead NumberedList::ReadEntries() const {
    return ReadEntriesUpTo(subkey_, static_cast<std::int32_t>(count_), ListOrder::Ascending);
}

StoreFault NumberedList::Add(std::u16string_view name) {
    if (!AddListEntry(subkey_, count_, name)) return NotStored();
    ++count_;
    return StoreFault::None;
}

StoreFault NumberedList::Delete(std::uint32_t row) {
    if (!DeleteListEntry(subkey_, count_, row)) return NotStored();
    --count_;
    return StoreFault::None;
}

}  // namespace store
