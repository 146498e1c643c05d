// Which processes may bear one of a few names, told from what is cheap to read: the kernel's
// short name, and what was learned of the program file when the process was last named.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_host {

// The hash by which a program's file name is remembered between walks.
std::uint32_t FileNameHash(std::string_view fileName);

// A process whose program file can be read is named after that file, or after a script
// whose short name is the process's short name (see ProcessName). So a process can bear a
// name only when its short name is the name's, or the name is its program's file name. A
// kernel thread is named after its short name alone, which may be longer than 15 bytes.
class NameFilter {
public:
    // `names` must outlive the filter.
    explicit NameFilter(std::span<const std::u16string> names);

    // Whether a process of this short name, running a program whose file name hashes to
    // `fileHash`, may bear one of the names.
    bool MayName(std::string_view comm, std::uint32_t fileHash) const;

    // Whether a process named `comm` outright (a kernel thread) bears one of the names.
    bool Names(std::string_view comm) const;

    // Whether `name` is one of the names.
    bool Holds(std::u16string_view name) const;

private:
    struct Name {
        std::u16string_view text;  // the caller's, which outlives the filter
        std::string bytes;  // as the host spells it
        std::string_view shortName;  // of bytes
        std::uint32_t fileHash;
    };
    std::vector<Name> names_;
};

}  // namespace platform::linux_host
