#include "platform/linux/name_filter.h"

#include <algorithm>

#include "platform/linux/device.h"
#include "platform/linux/fnv1a.h"
#include "platform/linux/procfs.h"

namespace platform::linux_host {

std::uint32_t FileNameHash(std::string_view fileName) { return Fnv1a<std::uint32_t>(fileName); }

// Host names survive the round trip through UTF-16, so a process's name is one of these
// exactly when its bytes are that name's bytes.
NameFilter::NameFilter(std::span<const std::u16string> names) {
    names_.reserve(names.size());
    for (const auto& name : names) {
        auto bytes = ToUtf8(name);
        const auto hash = FileNameHash(bytes);
        names_.push_back({name, std::move(bytes), {}, hash});
        names_.back().shortName = ShortName(names_.back().bytes);
    }
}

bool NameFilter::MayName(std::string_view comm, std::uint32_t fileHash) const {
    return std::ranges::any_of(names_, [&](const Name& name) {
        return name.fileHash == fileHash || name.shortName == comm;
    });
}

bool NameFilter::Names(std::string_view comm) const {
    return std::ranges::any_of(names_, [&](const Name& name) { return name.bytes == comm; });
}

bool NameFilter::Holds(std::u16string_view name) const {
    return std::ranges::any_of(names_, [&](const Name& held) { return held.text == name; });
}

}  // namespace platform::linux_host
