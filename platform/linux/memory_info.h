// How the Linux platform works out the device's memory: the text of the kernel's memory
// files, the cgroups that bound this process, and the optional device bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/memory.h"

namespace platform::linux_host {

// The text of VORLANE_DEVICE_MEMORY: decimal bytes with an optional K, M or G (powers of
// 1024, either case). None for anything else, for 0 and for a size beyond 64 bits.
std::optional<std::uint64_t> ParseMemorySize(std::string_view text);

// A "Name:   value kB" field of /proc/meminfo, in bytes.
std::optional<std::uint64_t> MeminfoBytes(std::string_view meminfo, std::string_view name);

// A "name value" line of a cgroup's memory.stat.
std::optional<std::uint64_t> StatValue(std::string_view stat, std::string_view name);

// A cgroup limit file: a byte count, or none for "max" and anything unreadable.
std::optional<std::uint64_t> ParseLimit(std::string_view text);

enum class CgroupVersion { V1, V2 };

// This process's cgroup path in the text of /proc/self/cgroup: for v2 the "0::" line, for
// v1 the line whose controllers include memory.
std::optional<std::string> CgroupPath(std::string_view procCgroup, CgroupVersion version);

struct CgroupMount {
    std::string root;             // the cgroup path that the mount shows at its top
    std::filesystem::path point;  // where it is mounted
};

// The mount of the hierarchy in the text of /proc/self/mountinfo.
std::optional<CgroupMount> FindCgroupMount(std::string_view mountinfo, CgroupVersion version);

// The folder of the cgroup `path` below `mount`; none when the path lies outside what the
// mount shows.
std::optional<std::filesystem::path> CgroupFolder(const CgroupMount& mount, std::string_view path);

struct HostMemory {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};

// One cgroup level: its limit holds the total, and what it may still charge (the limit
// less its usage, where inactive page cache counts as free) holds the available.
HostMemory WithinCgroup(HostMemory host, std::uint64_t limit, std::uint64_t usage,
                        std::uint64_t inactiveFile);

// Kept back from every grant, so that the rest of the machine goes on running while the
// device is squeezed.
std::uint64_t Reserve(std::uint64_t hostTotal);

// The device's memory status: the host's memory less the reserve, and with a bound the
// bound less what the device holds (`held`), within the host's.
MemoryStatus DeviceStatus(HostMemory host, std::optional<std::uint64_t> bound, std::uint64_t held);

// Asks the kernel to reclaim the page cache of the cgroup v2 `folder` and its subtree, a
// step at a time until it is gone, the kernel finds no more, or half a second has passed.
// False when no reclaim could be asked for.
bool ReclaimPageCache(const std::filesystem::path& folder);

}  // namespace platform::linux_host
