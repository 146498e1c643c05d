/*
 * Turns the text of /proc and cgroup files into numbers and paths, and works out the memory status
 * from such figures. It opens no file and keeps no state: callers pass the text in, and a missing
 * or malformed value comes back as none, which leaves the fallback to them. Host figures are
 * narrowed by WithinCgroup, once for each limit, and then go to DeviceStatus, which takes off the
 * reserve and applies the device's bound.
 */
#include "platform/linux/memory_info.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace platform::linux_host {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kMinReserve = 64 * kMiB;
constexpr std::uint64_t kReserveDivisor = 50;  // 2 % of the host

// The whole of `text` as a decimal number; none for anything else or an overflow.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit and still reports success, so only
    // the check of `ptr` refuses "12x".
    if (text.empty() || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> Multiply(std::uint64_t value, std::uint64_t unit) {
    // Dividing first finds the overflow without causing it; `unit` must not be 0.
    if (value > std::numeric_limits<std::uint64_t>::max() / unit) return std::nullopt;
    return value * unit;
}

std::string_view TrimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

// The rest of the first line of `text` that begins with `head`.
std::optional<std::string_view> LineAfter(std::string_view text, std::string_view head) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The head counts only at the start of a line, and callers end it with a colon or a space,
        // so "file " passes over both "inactive_file 5" and "file_mapped 5".
        if (line.starts_with(head)) return line.substr(head.size());
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// Splits off the part of `text` before the first `separator`.
std::string_view TakeField(std::string_view& text, char separator) {
    const auto end = text.find(separator);
    const std::string_view field = text.substr(0, end);
    // Without a separator the whole text is the field and nothing is left, which is what ends the
    // callers' loops.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return field;
}

bool ListHas(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        if (TakeField(list, ',') == item) return true;
    }
    return false;
}

// mountinfo writes a space, tab, newline or backslash in a path as a three-digit octal escape.
std::string DecodeMountPath(std::string_view text) {
    std::string out;
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For example, "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three
        // octal digits after it is kept as it is.
        if (text[i] == '\\' && text.size() - i > 3 && octal(text[i + 1]) && octal(text[i + 2]) &&
            octal(text[i + 3])) {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                            (text[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<CgroupMount> ParseMountLine(std::string_view line, CgroupVersion version) {
    // The number of optional fields before " - " varies, so the line is split there first and each
    // half is read from its own start.
    const auto separator = line.find(" - ");
    if (separator == std::string_view::npos) return std::nullopt;
    std::string_view mount = line.substr(0, separator);
    std::string_view source = line.substr(separator + 3);
    for (int skipped = 0; skipped < 3; ++skipped) TakeField(mount, ' ');  // id, parent, device
    const std::string_view root = TakeField(mount, ' ');
    const std::string_view point = TakeField(mount, ' ');
    const std::string_view type = TakeField(source, ' ');
    TakeField(source, ' ');
    // For cgroup v1 the controllers stand among these last options, after the type and the source.
    const std::string_view options = TrimSpaces(source);
    const bool wanted = version == CgroupVersion::V2
                            ? type == "cgroup2"
                            : type == "cgroup" && ListHas(options, "memory");
    if (!wanted || root.empty() || point.empty()) return std::nullopt;
    // Decoding waits until the fields are split, as a decoded space would look like the end of a
    // field.
    return CgroupMount{DecodeMountPath(root), DecodeMountPath(point)};
}

MemoryStatus Status(std::uint64_t total, std::uint64_t available) {
    // Keeps the subtraction below from wrapping.
    available = std::min(available, total);
    const std::uint64_t used = total - available;
    std::uint64_t load = 100;  // nothing known to be there is nothing to take
    if (total > 0) {
        // With 1000 in total and 250 available, the load is 750 * 100 / 1000 = 75. Where the
        // product could overflow, the total is divided instead.
        load = total <= std::numeric_limits<std::uint64_t>::max() / 100 ? used * 100 / total
                                                                         : used / (total / 100);
    }
    return MemoryStatus{static_cast<std::uint32_t>(std::min<std::uint64_t>(load, 100)), total,
                        available};
}

}  // namespace

std::optional<std::uint64_t> ParseMemorySize(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K': case 'k': unit = std::uint64_t{1} << 10; break;
            case 'M': case 'm': unit = std::uint64_t{1} << 20; break;
            case 'G': case 'g': unit = std::uint64_t{1} << 30; break;
            default: break;
        }
    }
    // "64M" becomes 64 * 2^20 = 67108864; a lone "M" leaves no digits and gives none.
    if (unit != 1) text.remove_suffix(1);
    const auto value = ParseNumber(text);
    if (!value || *value == 0) return std::nullopt;
    return Multiply(*value, unit);
}

std::optional<std::uint64_t> MeminfoBytes(std::string_view meminfo, std::string_view name) {
    const std::string head = std::string(name) + ":";
    const auto rest = LineAfter(meminfo, head);
    if (!rest) return std::nullopt;
    std::string_view field = TrimSpaces(*rest);
    // "MemTotal: 2048 kB" gives 2097152; a field without the unit is taken as it stands.
    const bool inKb = field.ends_with(" kB");
    if (inKb) field = TrimSpaces(field.substr(0, field.size() - 3));
    const auto value = ParseNumber(field);
    if (!value) return std::nullopt;
    return inKb ? Multiply(*value, 1024) : value;
}

std::optional<std::uint64_t> StatValue(std::string_view stat, std::string_view name) {
    const auto rest = LineAfter(stat, std::string(name) + " ");
    if (!rest) return std::nullopt;
    return ParseNumber(TrimSpaces(*rest));
}

std::optional<std::uint64_t> ParseLimit(std::string_view text) {
    // cgroup v2 writes "max" where there is no limit, which is no number and so gives none. A
    // limit of 0 is a value like any other.
    return ParseNumber(TrimSpaces(text));
}

std::optional<std::string> CgroupPath(std::string_view procCgroup, CgroupVersion version) {
    while (!procCgroup.empty()) {
        std::string_view line = TakeField(procCgroup, '\n');
        const std::string_view id = TakeField(line, ':');
        const std::string_view controllers = TakeField(line, ':');
        // The v2 line looks like "0::/a" and a v1 line like "5:memory:/a". Only two fields are
        // taken off, so colons within the path survive.
        const bool wanted = version == CgroupVersion::V2 ? id == "0" && controllers.empty()
                                                         : ListHas(controllers, "memory");
        if (wanted && line.starts_with('/')) return std::string(line);
    }
    return std::nullopt;
}

std::optional<CgroupMount> FindCgroupMount(std::string_view mountinfo, CgroupVersion version) {
    while (!mountinfo.empty()) {
        if (auto mount = ParseMountLine(TakeField(mountinfo, '\n'), version)) return mount;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> CgroupFolder(const CgroupMount& mount, std::string_view path) {
    // A root of "/" becomes empty, so that what is left of the path still begins with its slash,
    // as the check below requires.
    const std::string_view root = mount.root == "/" ? std::string_view() : std::string_view(mount.root);
    if (!path.starts_with(root)) return std::nullopt;
    std::string_view rest = path.substr(root.size());
    // "/ab" begins with "/a" but does not lie below it.
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    // The leading slashes had to go, since appending an absolute path would replace the mount
    // point. With root "/a", the path "/a/b" gives the folder "b" under the mount point.
    return rest.empty() ? mount.point : mount.point / rest;
}

HostMemory WithinCgroup(HostMemory host, std::uint64_t limit, std::uint64_t usage,
                        std::uint64_t inactiveFile) {
    // Inactive file pages can be dropped, so they don't count as used. With a limit of 100, usage
    // 90 and 30 inactive, 60 is charged and 40 is left; usage above the limit leaves 0, not a
    // wrapped number.
    const std::uint64_t charged = usage - std::min(usage, inactiveFile);
    const std::uint64_t headroom = limit - std::min(limit, charged);
    // Taking the smaller figure each time lets levels be applied in any order, and the tightest
    // one wins.
    return {std::min(host.total, limit), std::min(host.available, headroom)};
}

std::uint64_t Reserve(std::uint64_t hostTotal) {
    // The two meet at 3200 MiB: a 2 GiB host keeps 64 MiB, an 8 GiB host about 164 MiB.
    return std::max(kMinReserve, hostTotal / kReserveDivisor);
}

MemoryStatus DeviceStatus(HostMemory host, std::optional<std::uint64_t> bound, std::uint64_t held) {
    const std::uint64_t reserve = Reserve(host.total);
    const std::uint64_t grantable = host.available - std::min(host.available, reserve);
    if (!bound) return Status(host.total, grantable);
    const std::uint64_t total = std::min(host.total, *bound);
    // With a bound of 128 MiB and 40 MiB held, 88 MiB is available, or less if the host can't
    // grant that much. Holding more than the bound leaves 0.
    return Status(total, std::min(total - std::min(total, held), grantable));
}

}  // namespace platform::linux_host
