#include "platform/memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/linux/memory_info.h"
#include "platform/linux/unique_fd.h"

namespace {

using platform::linux_host::CgroupVersion;
using platform::linux_host::HostMemory;
using platform::linux_host::UniqueFd;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// A grant is committed this much at a time, and between the steps the host must keep at
// least half its reserve, so that a sudden demand elsewhere makes the grant fail rather
// than bring in the OOM killer.
constexpr std::size_t kCommitStep = 64 * kMiB;
// The page-out asks the kernel for this much at a time, and stops asking after
// kReclaimTime, so that it never holds up its caller for long.
constexpr std::uint64_t kReclaimStep = 64 * kMiB;
constexpr std::chrono::milliseconds kReclaimTime{500};
// No kernel file this code reads is anywhere near this long.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

std::optional<std::string> ReadText(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (text.size() < kMaxFileSize) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) return text;
        if (count < 0 && errno != EINTR) return std::nullopt;
        if (count > 0) text.append(buffer, static_cast<std::size_t>(count));
    }
    return std::nullopt;
}

// The errno of writing `text` in one go, 0 when it was taken.
int WriteText(const std::filesystem::path& path, std::string_view text) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) return errno;
    return ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : errno;
}

std::uint64_t PageSize() {
    static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// The files of a cgroup level that bound its memory, in one hierarchy.
struct CgroupFiles {
    const char* limit;
    const char* usage;
    const char* inactiveFile;  // the key in memory.stat, counting the level's descendants
};

constexpr CgroupFiles kV1Files{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};
constexpr CgroupFiles kV2Files{"memory.max", "memory.current", "inactive_file"};

// The folders of this process's cgroup and of each of its ancestors in one hierarchy, the
// process's own first.
struct Hierarchy {
    CgroupVersion version;
    std::vector<std::filesystem::path> levels;
};

std::optional<Hierarchy> FindHierarchy(CgroupVersion version, std::string_view procCgroup,
                                       std::string_view mountinfo) {
    const auto path = platform::linux_host::CgroupPath(procCgroup, version);
    const auto mount = platform::linux_host::FindCgroupMount(mountinfo, version);
    if (!path || !mount) return std::nullopt;
    const auto folder = platform::linux_host::CgroupFolder(*mount, *path);
    if (!folder) return std::nullopt;
    Hierarchy hierarchy{version, {}};
    for (std::filesystem::path level = *folder;; level = level.parent_path()) {
        hierarchy.levels.push_back(level);
        if (level == mount->point || level == level.parent_path()) break;
    }
    return hierarchy;
}

// A process stays in its cgroup for its whole life, so the folders are found once.
const std::vector<Hierarchy>& Hierarchies() {
    static const std::vector<Hierarchy> found = [] {
        const std::string procCgroup = ReadText("/proc/self/cgroup").value_or("");
        const std::string mountinfo = ReadText("/proc/self/mountinfo").value_or("");
        std::vector<Hierarchy> hierarchies;
        for (const CgroupVersion version : {CgroupVersion::V1, CgroupVersion::V2}) {
            if (auto h = FindHierarchy(version, procCgroup, mountinfo)) hierarchies.push_back(std::move(*h));
        }
        return hierarchies;
    }();
    return found;
}

HostMemory WithinLevel(HostMemory host, const std::filesystem::path& level, const CgroupFiles& files) {
    const auto limit = platform::linux_host::ParseLimit(ReadText(level / files.limit).value_or(""));
    if (!limit) return host;  // no limit at this level, or no memory controller here
    // A level whose usage cannot be read is taken as full, never as empty.
    const std::uint64_t usage =
        platform::linux_host::ParseLimit(ReadText(level / files.usage).value_or("")).value_or(*limit);
    const std::uint64_t inactive =
        platform::linux_host::StatValue(ReadText(level / "memory.stat").value_or(""), files.inactiveFile)
            .value_or(0);
    return platform::linux_host::WithinCgroup(host, *limit, usage, inactive);
}

// The machine's memory as this process may use it: the kernel's figures, within every
// cgroup level above the process that sets a limit.
HostMemory Host() {
    const std::string meminfo = ReadText("/proc/meminfo").value_or("");
    HostMemory host;
    host.total = platform::linux_host::MeminfoBytes(meminfo, "MemTotal").value_or(0);
    host.available = platform::linux_host::MeminfoBytes(meminfo, "MemAvailable")
                         .value_or(platform::linux_host::MeminfoBytes(meminfo, "MemFree").value_or(0));
    for (const Hierarchy& hierarchy : Hierarchies()) {
        const CgroupFiles& files = hierarchy.version == CgroupVersion::V1 ? kV1Files : kV2Files;
        for (const auto& level : hierarchy.levels) host = WithinLevel(host, level, files);
    }
    return host;
}

// The memory this process holds of its own: its resident pages less those of files,
// which are shared page cache and can be dropped.
std::uint64_t OwnResident() {
    const std::string statm = ReadText("/proc/self/statm").value_or("");
    std::string_view rest = statm;
    auto nextPages = [&rest] {
        const auto end = rest.find(' ');
        const auto field = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        return platform::linux_host::ParseLimit(field);
    };
    nextPages();  // the size of the address space
    const auto resident = nextPages();
    const auto shared = nextPages();
    if (!resident || !shared) return 0;
    return (*resident - std::min(*resident, *shared)) * PageSize();
}

// The size of every block that CommitAlloc gave and CommitFree has not yet taken back.
struct Blocks {
    std::mutex mutex;
    std::unordered_map<void*, std::size_t> sizes;
    std::atomic<std::uint64_t> committed{0};  // their sum, read without the lock
};

Blocks& GrantedBlocks() {
    static Blocks blocks;
    return blocks;
}

// What a bounded device holds: the program as it was at its first look at memory, and the
// grants it holds now. The program's own heap and stack are kept out after that, so the
// device's figures move only with the grants, as the squeeze's margins of a few granules
// expect, and never with the allocator's noise.
std::uint64_t DeviceHeld() {
    static const std::uint64_t footprint = OwnResident();
    return footprint + GrantedBlocks().committed.load();
}

std::optional<std::uint64_t> DeviceBound() {
    const char* text = std::getenv("VORLANE_DEVICE_MEMORY");
    if (text == nullptr) return std::nullopt;
    return platform::linux_host::ParseMemorySize(text);
}

// An anonymous mapping that unmaps itself unless it is kept.
class Mapping {
public:
    explicit Mapping(std::size_t size)
        : size_(size), data_(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (data_ != MAP_FAILED) ::munmap(data_, size_);
    }

    bool valid() const { return data_ != MAP_FAILED; }
    char* bytes() const { return static_cast<char*>(data_); }
    void* Keep() { return std::exchange(data_, MAP_FAILED); }

private:
    std::size_t size_;
    void* data_;
};

// Backs every page of the part with memory.
bool Populate(char* part, std::size_t length) {
    if (::madvise(part, length, MADV_POPULATE_WRITE) == 0) return true;
    if (errno != EINVAL) return false;
    // A kernel without the populate advice (before 5.14): touch every page instead.
    volatile char* page = part;
    for (std::size_t offset = 0; offset < length; offset += PageSize()) page[offset] = 0;
    return true;
}

bool CommitAll(const Mapping& mapping, std::size_t size) {
    const std::uint64_t floor = platform::linux_host::Reserve(Host().total) / 2;
    for (std::size_t done = 0; done < size;) {
        const std::size_t step = std::min(size - done, kCommitStep);
        if (!Populate(mapping.bytes() + done, step)) return false;
        done += step;
        if (done < size && Host().available < floor) return false;
    }
    return true;
}

// The topmost level of this process's cgroup v2 tree that it may ask to reclaim: the
// subtree delegated to its user, or the whole machine for a privileged process.
std::optional<std::filesystem::path> ReclaimFolder() {
    for (const Hierarchy& hierarchy : Hierarchies()) {
        if (hierarchy.version != CgroupVersion::V2) continue;
        for (auto level = hierarchy.levels.rbegin(); level != hierarchy.levels.rend(); ++level) {
            if (::access((*level / "memory.reclaim").c_str(), W_OK) == 0) return *level;
        }
    }
    return std::nullopt;
}

}  // namespace

namespace platform {

bool linux_host::ReclaimPageCache(const std::filesystem::path& folder) {
    const auto cache = linux_host::StatValue(ReadText(folder / "memory.stat").value_or(""), "file");
    if (!cache) return false;
    const auto deadline = std::chrono::steady_clock::now() + kReclaimTime;
    for (std::uint64_t asked = 0; asked < *cache && std::chrono::steady_clock::now() < deadline;
         asked += kReclaimStep) {
        const int error = WriteText(folder / "memory.reclaim", std::to_string(std::min(kReclaimStep, *cache - asked)));
        // EAGAIN: the kernel tried and found less than asked for, so there is no more.
        if (error != 0) return asked > 0 || error == EAGAIN;
    }
    return true;
}

MemoryStatus GlobalMemoryStatus() {
    return linux_host::DeviceStatus(Host(), DeviceBound(), DeviceHeld());
}

SystemInfo GetSystemInfo() {
    const auto page = static_cast<std::uint32_t>(PageSize());
    return SystemInfo{page, page};
}

void ForcePageout() {
    const auto folder = ReclaimFolder();
    if (!folder || !linux_host::ReclaimPageCache(*folder)) {
        // Clean page cache only; without the privilege the write is refused and nothing happens.
        WriteText("/proc/sys/vm/drop_caches", "1");
    }
}

void* CommitAlloc(std::uint64_t bytes) {
    Blocks& blocks = GrantedBlocks();
    // One grant at a time, so that each one sees the memory the last one took.
    const std::lock_guard lock(blocks.mutex);
    // Whole pages are granted, so whole pages are what is available to grant.
    const std::uint64_t available = GlobalMemoryStatus().dwAvailPhys / PageSize() * PageSize();
    if (bytes == 0 || bytes > available) return nullptr;
    const auto size = static_cast<std::size_t>((bytes + PageSize() - 1) / PageSize() * PageSize());
    Mapping mapping(size);
    if (!mapping.valid() || !CommitAll(mapping, size)) return nullptr;
    blocks.sizes.emplace(mapping.bytes(), size);
    blocks.committed += size;
    return mapping.Keep();
}

void CommitFree(void* block) {
    if (block == nullptr) return;
    Blocks& blocks = GrantedBlocks();
    const std::lock_guard lock(blocks.mutex);
    const auto it = blocks.sizes.find(block);
    if (it == blocks.sizes.end()) return;  // not a grant: there is nothing to give back
    ::munmap(block, it->second);
    blocks.committed -= it->second;
    blocks.sizes.erase(it);
}

void VolunteerForOomKill() {
    // Raising the score needs no privilege; a refusal leaves the process as it was.
    WriteText("/proc/self/oom_score_adj", "1000");
}

}  // namespace platform
