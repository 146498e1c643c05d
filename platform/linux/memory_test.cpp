/*
 * Checks the memory figures in two layers. The first tests feed literal text and numbers to the
 * parsers and the arithmetic of memory_info.h, so their results do not depend on the machine. The
 * BoundedDevice tests call the platform functions on the live system, with a bound in an
 * environment variable that the fixture puts back afterwards; free memory moves between two calls,
 * so it is compared exactly only where the bound decides the figure. Reclaim runs on a folder of
 * ordinary files, and the out-of-memory score is raised in a forked child that reports through its
 * exit code.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "platform/linux/memory_info.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform::linux_host;

constexpr std::uint64_t kKiB = std::uint64_t{1} << 10;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// --- The device bound's text --------------------------------------------------------------

struct SizeCase {
    const char* name;
    const char* text;
    // None stands for text that must be refused.
    std::optional<std::uint64_t> bytes;
};

class MemorySizeTest : public ::testing::TestWithParam<SizeCase> {};

// A failure prints the text in quotes, because " 1M" and "1M " differ from a good size by a space
// alone.
TEST_P(MemorySizeTest, ParsesOrRefuses) {
    EXPECT_EQ(ParseMemorySize(GetParam().text), GetParam().bytes) << '"' << GetParam().text << '"';
}

// The largest size in G is 17179869183, which is 2^34 - 1: times 2^30 it gives 2^64 - 2^30 and
// still fits. One more gives exactly 2^64, which must be refused and not wrap to 0.
// 18446744073709551616 is the same limit in plain bytes, where the digits alone overflow.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MemorySizeTest,
    ::testing::Values(SizeCase{"Megabytes", "256M", 256 * kMiB}, SizeCase{"LowerCaseMegabytes", "256m", 256 * kMiB},
                      SizeCase{"Gigabyte", "1G", kGiB}, SizeCase{"LowerCaseGigabytes", "2g", 2 * kGiB},
                      SizeCase{"Kilobytes", "512K", 512 * kKiB}, SizeCase{"Bytes", "4096", 4096},
                      SizeCase{"OneByte", "1", 1}, SizeCase{"LargestGigabytes", "17179869183G", 17179869183 * kGiB},
                      // Bad text is no bound at all.
                      SizeCase{"Empty", "", std::nullopt}, SizeCase{"UnitAlone", "M", std::nullopt},
                      SizeCase{"Zero", "0", std::nullopt}, SizeCase{"ZeroGigabytes", "0G", std::nullopt},
                      SizeCase{"Negative", "-1M", std::nullopt}, SizeCase{"Plus", "+1M", std::nullopt},
                      SizeCase{"LeadingSpace", " 1M", std::nullopt}, SizeCase{"TrailingSpace", "1M ", std::nullopt},
                      SizeCase{"TwoLetterUnit", "1MB", std::nullopt}, SizeCase{"Terabytes", "1T", std::nullopt},
                      SizeCase{"Fraction", "1.5G", std::nullopt}, SizeCase{"Word", "lots", std::nullopt},
                      SizeCase{"GigabytesBeyond64Bits", "17179869184G", std::nullopt},
                      SizeCase{"BytesBeyond64Bits", "18446744073709551616", std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

// --- Kernel files --------------------------------------------------------------------------

constexpr std::string_view kMeminfo =
    "MemTotal:       24678064 kB\n"
    "MemFree:        23406956 kB\n"
    "MemAvailable:   23659516 kB\n"
    "HugePages_Total:       7\n";

TEST(MeminfoTest, ReadsFieldsInBytes) {
    EXPECT_EQ(MeminfoBytes(kMeminfo, "MemTotal"), 24678064 * kKiB);
    EXPECT_EQ(MeminfoBytes(kMeminfo, "MemAvailable"), 23659516 * kKiB);
    // A field without kB is a plain count and is not multiplied by 1024.
    EXPECT_EQ(MeminfoBytes(kMeminfo, "HugePages_Total"), 7u);
    // The name must match up to the colon: "Mem" is only the start of three of the names here.
    EXPECT_EQ(MeminfoBytes(kMeminfo, "Mem"), std::nullopt);
    EXPECT_EQ(MeminfoBytes(kMeminfo, "SwapTotal"), std::nullopt);
    EXPECT_EQ(MeminfoBytes("MemTotal: many kB\n", "MemTotal"), std::nullopt);
    // 18014398509481984 is 2^54, so the step from kB to bytes would reach 2^64. The number itself
    // parses; the multiplication is what must be checked.
    EXPECT_EQ(MeminfoBytes("MemTotal: 18014398509481984 kB\n", "MemTotal"), std::nullopt);
}

TEST(CgroupFilesTest, ReadsStatLinesAndLimits) {
    constexpr std::string_view stat = "active_file 10\ninactive_file 4096\nfile 8192\n";
    EXPECT_EQ(StatValue(stat, "inactive_file"), 4096u);
    // "file" is also the end of the two names before it, so a plain substring search would return
    // 10 here. The name has to match from the start of the line.
    EXPECT_EQ(StatValue(stat, "file"), 8192u);
    EXPECT_EQ(StatValue(stat, "anon"), std::nullopt);
    EXPECT_EQ(ParseLimit("268435456\n"), 256 * kMiB);
    EXPECT_EQ(ParseLimit("max\n"), std::nullopt);
    EXPECT_EQ(ParseLimit(""), std::nullopt);
}

// A machine with both hierarchies. The memory controller shares its v1 line with cpu and comes
// second, so the controllers must be split at the commas.
constexpr std::string_view kHybridCgroup =
    "5:devices:/\n"
    "4:cpu,memory:/process_api/0b62\n"
    "1:name=systemd:/\n"
    "0::/user.slice/user-1000.slice/user@1000.service/app.slice\n";

TEST(CgroupPathTest, FindsEachHierarchysLine) {
    EXPECT_EQ(CgroupPath(kHybridCgroup, CgroupVersion::V1), "/process_api/0b62");
    EXPECT_EQ(CgroupPath(kHybridCgroup, CgroupVersion::V2),
              "/user.slice/user-1000.slice/user@1000.service/app.slice");
    // Text with the line of one version alone gives none for the other; there is no fallback
    // between the two.
    EXPECT_EQ(CgroupPath("0::/\n", CgroupVersion::V1), std::nullopt);
    EXPECT_EQ(CgroupPath("4:memory:/a\n", CgroupVersion::V2), std::nullopt);
    EXPECT_EQ(CgroupPath("garbage", CgroupVersion::V2), std::nullopt);
}

// The memory line holds the hard parts: a root other than "/", a space in the mount point written
// as the octal escape \040, and the optional field shared:7, which shifts what follows. The file
// system type therefore has to be looked for after the lone "-", not at a fixed column. The cpu
// line is a v1 mount too, but without the memory controller.
constexpr std::string_view kMountinfo =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "40 36 0:36 /docker/abc /sys/fs/cgroup/mem\\040ory rw,relatime shared:7 - cgroup cgroup rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

TEST(CgroupMountTest, FindsEachHierarchysMount) {
    const auto v1 = FindCgroupMount(kMountinfo, CgroupVersion::V1);
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->root, "/docker/abc");
    // The escape has to be decoded, or the path would name a folder that does not exist.
    EXPECT_EQ(v1->point, "/sys/fs/cgroup/mem ory");
    const auto v2 = FindCgroupMount(kMountinfo, CgroupVersion::V2);
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->root, "/");
    EXPECT_EQ(v2->point, "/sys/fs/cgroup/unified");
    EXPECT_FALSE(FindCgroupMount("36 27 0:32 / /x rw - tmpfs tmpfs rw\n", CgroupVersion::V2));
    EXPECT_FALSE(FindCgroupMount("broken line\n", CgroupVersion::V1));
}

TEST(CgroupFolderTest, MapsPathsBelowTheMountOnly) {
    const CgroupMount whole{"/", "/sys/fs/cgroup"};
    EXPECT_EQ(CgroupFolder(whole, "/a/b"), std::filesystem::path("/sys/fs/cgroup/a/b"));
    EXPECT_EQ(CgroupFolder(whole, "/"), std::filesystem::path("/sys/fs/cgroup"));
    // This mount shows /docker/abc at its top, so that part is cut from the path before the rest
    // is joined to the mount point: /docker/abc/x becomes x below it.
    const CgroupMount part{"/docker/abc", "/sys/fs/cgroup/memory"};
    EXPECT_EQ(CgroupFolder(part, "/docker/abc/x"), std::filesystem::path("/sys/fs/cgroup/memory/x"));
    EXPECT_EQ(CgroupFolder(part, "/docker/abc"), std::filesystem::path("/sys/fs/cgroup/memory"));
    // The root matches as characters but not as a whole folder name, so the path lies outside the
    // mount.
    EXPECT_EQ(CgroupFolder(part, "/docker/abcd"), std::nullopt);
    EXPECT_EQ(CgroupFolder(part, "/other"), std::nullopt);
}

// --- The figures -----------------------------------------------------------------------------

struct CgroupCase {
    const char* name;
    HostMemory host;
    std::uint64_t limit, usage, inactiveFile;
    HostMemory expected;
};

class WithinCgroupTest : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(WithinCgroupTest, LimitBoundsTotalAndHeadroomBoundsAvailable) {
    const CgroupCase& c = GetParam();
    const HostMemory result = WithinCgroup(c.host, c.limit, c.usage, c.inactiveFile);
    EXPECT_EQ(result.total, c.expected.total);
    EXPECT_EQ(result.available, c.expected.available);
}

// With a limit of 1 GiB, a usage of 512 MiB and 256 MiB of inactive cache, 256 MiB count as used
// and 768 MiB are left. When the cache exceeds the usage, 100 against 200 bytes, the used part
// stops at 0 and the whole limit is free. The unlimited level has a limit of 2^63 - 4096, far
// above the host's 8 GiB, so the host's own figures stand.
INSTANTIATE_TEST_SUITE_P(
    Levels, WithinCgroupTest,
    ::testing::Values(
        // An unlimited level changes nothing.
        CgroupCase{"Unlimited", {8 * kGiB, 6 * kGiB}, 9223372036854771712u, kGiB, 0, {8 * kGiB, 6 * kGiB}},
        CgroupCase{"Limited", {8 * kGiB, 6 * kGiB}, kGiB, 256 * kMiB, 0, {kGiB, 768 * kMiB}},
        // Inactive page cache can be reclaimed, so it counts as free.
        CgroupCase{"InactiveCacheCountsAsFree", {8 * kGiB, 6 * kGiB}, kGiB, 512 * kMiB, 256 * kMiB,
                   {kGiB, 768 * kMiB}},
        // Usage above the limit (it happens briefly) leaves nothing, never a wrapped figure.
        CgroupCase{"UsageAboveTheLimit", {8 * kGiB, 6 * kGiB}, kGiB, 2 * kGiB, 0, {kGiB, 0}},
        CgroupCase{"MoreCacheThanUsage", {8 * kGiB, 6 * kGiB}, kGiB, 100, 200, {kGiB, kGiB}}),
    [](const auto& param) { return std::string(param.param.name); });

struct StatusCase {
    const char* name;
    HostMemory host;
    std::optional<std::uint64_t> bound;
    // Passed to DeviceStatus as `held`; it counts against the bound.
    std::uint64_t resident;
    platform::MemoryStatus expected;
};

class DeviceStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(DeviceStatusTest, Figures) {
    const StatusCase& c = GetParam();
    const platform::MemoryStatus status = DeviceStatus(c.host, c.bound, c.resident);
    EXPECT_EQ(status.dwTotalPhys, c.expected.dwTotalPhys);
    EXPECT_EQ(status.dwAvailPhys, c.expected.dwAvailPhys);
    EXPECT_EQ(status.dwMemoryLoad, c.expected.dwMemoryLoad);
}

// Expected values are load, total and available, in that order. SmallHost keeps back 64 MiB,
// leaving 448 of 1024 MiB: 576 used is 56.25 %, cut to 56. On the full host the reserve leaves
// about 95 MiB, less than the bound of 256 MiB, so the host decides what is available and the load
// is 62. A total of 0 must give load 100 without a division by zero. In the Huge case 100 times
// the used bytes does not fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceStatusTest,
    ::testing::Values(
        // The reserve is 2 % of the host, at least 64 MiB; it is never granted, so it is
        // never reported as available.
        StatusCase{"Host", {10 * kGiB, 5 * kGiB}, std::nullopt, 0,
                   {51, 10 * kGiB, 5 * kGiB - 10 * kGiB / 50}},
        StatusCase{"SmallHost", {kGiB, 512 * kMiB}, std::nullopt, 0, {56, kGiB, 448 * kMiB}},
        StatusCase{"HostBelowReserve", {kGiB, 32 * kMiB}, std::nullopt, 0, {100, kGiB, 0}},
        StatusCase{"Bounded", {10 * kGiB, 5 * kGiB}, 256 * kMiB, 64 * kMiB, {25, 256 * kMiB, 192 * kMiB}},
        StatusCase{"BoundAboveHost", {kGiB, 512 * kMiB}, 4 * kGiB, 0, {56, kGiB, 448 * kMiB}},
        StatusCase{"BoundedOnAFullHost", {10 * kGiB, 300 * kMiB}, 256 * kMiB, 0,
                   {62, 256 * kMiB, 300 * kMiB - 10 * kGiB / 50}},
        StatusCase{"HoldsMoreThanTheBound", {10 * kGiB, 5 * kGiB}, 256 * kMiB, 300 * kMiB,
                   {100, 256 * kMiB, 0}},
        StatusCase{"NothingKnown", {0, 0}, std::nullopt, 0, {100, 0, 0}},
        StatusCase{"Huge", {kMax, kMax}, std::nullopt, 0, {2, kMax, kMax - kMax / 50}}),
    [](const auto& param) { return std::string(param.param.name); });

// --- The platform calls on this machine ----------------------------------------------------

// Sets VORLANE_DEVICE_MEMORY for one test and puts back what was there.
class BoundedDevice : public ::testing::Test {
protected:
    // The value is copied into a string, since the pointer from getenv may no longer hold after
    // the setenv calls of the test. An unset variable leaves saved_ empty, so that TearDown
    // removes it instead of setting it.
    void SetUp() override {
        if (const char* old = std::getenv(kName)) saved_ = old;
    }
    // GoogleTest runs this after a failed ASSERT too, so a bound does not leak into the next test.
    void TearDown() override {
        if (saved_) {
            ::setenv(kName, saved_->c_str(), 1);
        } else {
            ::unsetenv(kName);
        }
    }
    static void Bound(const char* text) { ::setenv(kName, text, 1); }
    static void Unbound() { ::unsetenv(kName); }

private:
    static constexpr const char* kName = "VORLANE_DEVICE_MEMORY";
    std::optional<std::string> saved_;
};

TEST_F(BoundedDevice, StatusStaysWithinTheBound) {
    Bound("256M");
    const platform::MemoryStatus status = platform::GlobalMemoryStatus();
    EXPECT_EQ(status.dwTotalPhys, 256 * kMiB);
    EXPECT_GT(status.dwAvailPhys, 0u);
    EXPECT_LT(status.dwAvailPhys, status.dwTotalPhys);  // this process holds some of it
    EXPECT_LE(status.dwMemoryLoad, 100u);
}

TEST_F(BoundedDevice, BadBoundIsIgnored) {
    Unbound();
    const platform::MemoryStatus host = platform::GlobalMemoryStatus();
    // The last text overflows 64 bits in its digits, before the unit is applied. Totals are
    // compared and not the available memory, which may change between two calls.
    for (const char* text : {"", "lots", "0", "-256M", "256MB", "99999999999999999999G"}) {
        Bound(text);
        EXPECT_EQ(platform::GlobalMemoryStatus().dwTotalPhys, host.dwTotalPhys) << '"' << text << '"';
    }
}

TEST_F(BoundedDevice, HostStatusIsTheMachines) {
    Unbound();
    const platform::MemoryStatus status = platform::GlobalMemoryStatus();
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t totalKb = 0;
    // Relies on MemTotal being the first line of the file; the assertion on the key guards that.
    meminfo >> key >> totalKb;
    ASSERT_EQ(key, "MemTotal:");
    EXPECT_GT(status.dwTotalPhys, 0u);
    // Not an equality, because a cgroup limit may hold the total below the machine's.
    EXPECT_LE(status.dwTotalPhys, totalKb * kKiB);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
}

// The grant counts in full at once, before the block is touched. The exact comparisons need a host
// with more memory available than the bound leaves, so that the bound decides the figure.
TEST_F(BoundedDevice, GrantTakesTheDevicesMemoryUntilFreed) {
    Bound("256M");
    const std::uint64_t before = platform::GlobalMemoryStatus().dwAvailPhys;
    void* block = platform::CommitAlloc(64 * kMiB - 1);  // whole pages are granted
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(platform::GlobalMemoryStatus().dwAvailPhys, before - 64 * kMiB);
    // One byte past the request, yet inside the last granted page: the request was rounded up to
    // 64 MiB. The volatile access keeps the compiler from dropping the write.
    static_cast<volatile char*>(block)[64 * kMiB - 1] = 1;
    platform::CommitFree(block);
    EXPECT_EQ(platform::GlobalMemoryStatus().dwAvailPhys, before);
}

TEST_F(BoundedDevice, RequestBeyondAvailableFailsAndTakesNothing) {
    Bound("256M");
    const std::uint64_t available = platform::GlobalMemoryStatus().dwAvailPhys;
    // From one byte too many up to sizes where arithmetic can wrap: kMax rounded up to a page
    // would become 0, and kMax - 4 * 4096 + 1 is already a multiple of 4096, but four more pages
    // bring it to 0. The whole bound fails as well, since the process holds part of it.
    for (const std::uint64_t bytes : {available + 1, available + 4096, 256 * kMiB, 4 * kGiB, kMax - 4 * 4096 + 1, kMax}) {
        EXPECT_EQ(platform::CommitAlloc(bytes), nullptr) << bytes;
    }
    EXPECT_EQ(platform::CommitAlloc(0), nullptr);
    // Up to 1 MiB may have gone meanwhile; a refused request that stayed counted would cost far
    // more in the larger cases.
    EXPECT_GE(platform::GlobalMemoryStatus().dwAvailPhys + kMiB, available);
}

TEST_F(BoundedDevice, UnboundedRequestBeyondTheHostFails) {
    Unbound();
    const std::uint64_t available = platform::GlobalMemoryStatus().dwAvailPhys;
    // The extra 1 GiB is a margin for memory that other processes free between the two calls.
    EXPECT_EQ(platform::CommitAlloc(available + kGiB), nullptr);
}

// The squeeze's held block leaves four pages: probes of one to four pages are granted,
// the fifth is refused.
TEST_F(BoundedDevice, SqueezeOfTheDeviceEndsInARefusal) {
    Bound("128M");
    const std::uint64_t page = platform::GetSystemInfo().dwAllocationGranularity;
    void* held = platform::CommitAlloc(platform::GlobalMemoryStatus().dwAvailPhys - 4 * page);
    ASSERT_NE(held, nullptr);
    std::uint64_t refusedAt = 0;
    // Ends at the first refusal, or after eight pages, so that a grant without limit fails the
    // test instead of running on.
    for (std::uint64_t k = 1; k <= 8 && refusedAt == 0; ++k) {
        void* probe = platform::CommitAlloc(k * page);
        if (probe == nullptr) refusedAt = k;
        // Each probe goes back before the next. If they added up, one, two and three pages would
        // make six and the refusal would come at the third. The refused probe passes null, which
        // CommitFree accepts.
        platform::CommitFree(probe);
    }
    platform::CommitFree(held);
    EXPECT_EQ(refusedAt, 5u);
}

// A cgroup folder made of ordinary files: memory.reclaim keeps the last request written.
class ReclaimTest : public ::testing::Test {
protected:
    // The stream is a temporary, so the file is written out and closed by the end of the
    // statement, before the tested code reads it.
    void Write(const char* file, const std::string& text) const { std::ofstream(folder_ / file) << text; }
    std::string LastRequest() const {
        std::string text;
        std::ifstream(folder_ / "memory.reclaim") >> text;
        return text;
    }

    const vorlane_test::TempFolder scratch_{"vorlane-cgroup"};
    // Must stay below scratch_: members are initialised in the order of declaration, and this one
    // refers to the path of the folder made there.
    const std::filesystem::path& folder_ = scratch_.Path();
};

// 130 MiB are asked for as 64, 64 and 2 MiB. An ordinary file does not shrink its memory.stat, so
// the steps have to be counted down from the first reading. Each request must replace the one
// before: 2097152 written over the start of 67108864 would read as 20971524.
TEST_F(ReclaimTest, AsksForThePageCacheInSteps) {
    Write("memory.stat", "anon 4096\nfile " + std::to_string(130 * kMiB) + "\nfile_mapped 0\n");
    Write("memory.reclaim", "");
    EXPECT_TRUE(ReclaimPageCache(folder_));
    EXPECT_EQ(LastRequest(), std::to_string(2 * kMiB));  // after two steps of 64 MiB
}

// With nothing to reclaim the answer is still true, and the file keeps its text because no request
// is written.
TEST_F(ReclaimTest, NoCacheAsksForNothing) {
    Write("memory.stat", "file 0\n");
    Write("memory.reclaim", "untouched");
    EXPECT_TRUE(ReclaimPageCache(folder_));
    EXPECT_EQ(LastRequest(), "untouched");
}

TEST_F(ReclaimTest, FolderWithoutTheFilesIsRefused) {
    EXPECT_FALSE(ReclaimPageCache(folder_));
    Write("memory.stat", "file 4096\n");
    EXPECT_FALSE(ReclaimPageCache(folder_));  // no memory.reclaim to write
    // A folder in the file's place cannot be opened for writing, even by root, whom permission
    // bits would not stop.
    std::filesystem::create_directory(folder_ / "memory.reclaim");
    EXPECT_FALSE(ReclaimPageCache(folder_));
}

TEST(MemoryTest, FreeOfWhatWasNeverGrantedIsHarmless) {
    int local = 0;
    platform::CommitFree(nullptr);
    // An address that CommitAlloc did not return has to be ignored without writing to it.
    platform::CommitFree(&local);
    EXPECT_EQ(local, 0);
}

TEST(MemoryTest, GranuleIsThePage) {
    const platform::SystemInfo info = platform::GetSystemInfo();
    EXPECT_EQ(info.dwPageSize, static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(info.dwAllocationGranularity, info.dwPageSize);
}

// In a child, so that this test process keeps its own score.
TEST(MemoryTest, VolunteerRaisesTheOomScore) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // A failed expectation here would not reach the parent, so the result travels as the exit
    // code. If the score cannot be read, the value is not 1000 and the code is 1. _exit leaves
    // without running the exit handlers copied from the test process.
    if (child == 0) {
        platform::VolunteerForOomKill();
        std::ifstream score("/proc/self/oom_score_adj");
        int value = 0;
        score >> value;
        ::_exit(value == 1000 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so this comes first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
