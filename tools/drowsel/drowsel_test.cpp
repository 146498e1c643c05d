#include "tools/drowsel/drowsel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/fake/device.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

constexpr std::uint64_t kGranule = 64 * 1024;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();

platform::MemoryStatus Reading(std::uint64_t available, std::uint64_t total) {
    return platform::MemoryStatus{50, total, available};
}

std::string Bytes(std::uint64_t bytes) { return std::to_string(bytes); }

std::vector<std::uint64_t> Requested() {
    std::vector<std::uint64_t> sizes;
    for (const fake::Allocation& a : fake::Allocations()) sizes.push_back(a.bytes);
    return sizes;
}

std::u16string Report(std::int32_t before, std::int32_t after, std::int32_t released) {
    return platform::Itow(before) + u" KB free (before)\r\n" + platform::Itow(after) +
           u" KB free (after)\r\n_____________________\r\n" + platform::Itow(released) +
           u" KB released\r\n\r\n\r\nMore Software:\r\nhttps://vorlane.example/";
}

// A device with 64 KiB granules. The readings are queued in the order the tool takes
// them; the heap grants blocks while they stay within the budget, so a budget of the held
// block plus n granules lets exactly n probes succeed.
class DrowselTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        fake::SetSystemInfo({4096, static_cast<std::uint32_t>(kGranule)});
    }
};

TEST_F(DrowselTest, StepsRunInOrder) {
    fake::SetMemoryStatus(Reading(10 * kMiB, 64 * kMiB));
    const std::uint64_t held = 10 * kMiB - 4 * kGranule;
    fake::SetHeapBudget(held + 2 * kGranule);

    EXPECT_EQ(drowsel::DrowselMain(), 0);

    EXPECT_EQ(fake::Events(), (std::vector<std::string>{
                                  "GlobalMemoryStatus", "GetSystemInfo", "PostMessage 65535 1023",
                                  "Sleep 10", "CommitAlloc " + Bytes(held),
                                  "CommitAlloc " + Bytes(kGranule), "CommitFree " + Bytes(kGranule),
                                  "CommitAlloc " + Bytes(2 * kGranule), "CommitFree " + Bytes(2 * kGranule),
                                  "CommitAlloc " + Bytes(3 * kGranule), "CommitFree " + Bytes(held),
                                  "GlobalMemoryStatus", "MessageBox Kestrine Hibernate 1.30"}));
    const auto posted = fake::Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].window, platform::HWND_BROADCAST);
    EXPECT_EQ(posted[0].message, platform::WM_HIBERNATE);
    EXPECT_EQ(posted[0].wParam, 0u);
    EXPECT_EQ(posted[0].lParam, 0);
    EXPECT_EQ(fake::Sleeps(), std::vector<std::uint32_t>{10});
    EXPECT_EQ(fake::HeapInUse(), 0u);
}

TEST_F(DrowselTest, ReportBoxHasNoOwnerTheCaptionAndTheInformationIcon) {
    fake::QueueMemoryStatus(Reading(10 * kMiB, 64 * kMiB));
    fake::SetMemoryStatus(Reading(9 * kMiB, 64 * kMiB));
    fake::SetHeapBudget(10 * kMiB - 4 * kGranule);

    EXPECT_EQ(drowsel::DrowselMain(), 0);

    const auto boxes = fake::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].owner);
    EXPECT_EQ(boxes[0].caption, u"Kestrine Hibernate 1.30");
    EXPECT_EQ(boxes[0].type, 0x40u);
    // Less free memory after than before: the released figure is negative.
    EXPECT_EQ(boxes[0].text, Report(10240, 9216, -1024));
}

struct HeldSizeCase {
    const char* name;
    std::uint64_t before;
    std::uint64_t held;  // the first request
};

class HeldSizeTest : public DrowselTest, public ::testing::WithParamInterface<HeldSizeCase> {};

TEST_P(HeldSizeTest, FirstRequestLeavesFourGranules) {
    fake::SetMemoryStatus(Reading(GetParam().before, 64 * kMiB));
    fake::SetHeapBudget(0);  // only the size asked for matters here
    EXPECT_EQ(drowsel::DrowselMain(), 0);
    ASSERT_FALSE(fake::Allocations().empty());
    EXPECT_EQ(fake::Allocations()[0].bytes, GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HeldSizeTest,
    ::testing::Values(HeldSizeCase{"Plenty", 10 * kMiB, 10 * kMiB - 4 * kGranule},
                      HeldSizeCase{"OneGranuleLeft", 5 * kGranule, kGranule},
                      HeldSizeCase{"LessThanOneGranuleLeft", 4 * kGranule + 1, kGranule},
                      HeldSizeCase{"ExactlyFour", 4 * kGranule, kGranule},
                      // Below four granules the size wraps to one no heap can give.
                      HeldSizeCase{"ThreeGranules", 3 * kGranule, kMax - kGranule + 1},
                      HeldSizeCase{"Nothing", 0, kMax - 4 * kGranule + 1}),
    [](const auto& param) { return std::string(param.param.name); });

struct SilentCase {
    const char* name;
    platform::MemoryStatus first;
    platform::MemoryStatus fallback;
    std::uint64_t budget;
    std::vector<std::uint64_t> requests;
    std::uint64_t stillHeld;  // the held block, which the tool leaves to the process's end
};

class SilentEndTest : public DrowselTest, public ::testing::WithParamInterface<SilentCase> {};

// Both endings without a report: no held block at all, or no refused probe before the
// running size reaches the total.
TEST_P(SilentEndTest, EndsWithoutAReport) {
    const SilentCase& c = GetParam();
    fake::QueueMemoryStatus(c.first);
    fake::SetMemoryStatus(c.fallback);
    fake::SetHeapBudget(c.budget);

    EXPECT_EQ(drowsel::DrowselMain(), 0);

    EXPECT_TRUE(fake::Boxes().empty());
    EXPECT_EQ(Requested(), c.requests);
    EXPECT_EQ(fake::HeapInUse(), c.stillHeld);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SilentEndTest,
    ::testing::Values(
        // Less than four granules at the start and less than ten at the fallback: both
        // sizes wrap and are refused.
        SilentCase{"WrapsTwice", Reading(3 * kGranule, 64 * kMiB), Reading(9 * kGranule, 64 * kMiB), kMax,
                   {kMax - kGranule + 1, kMax - kGranule + 1}, 0},
        SilentCase{"NothingFree", Reading(0, 64 * kMiB), Reading(0, 64 * kMiB), kMax,
                   {kMax - 4 * kGranule + 1, kMax - 10 * kGranule + 1}, 0},
        SilentCase{"HeapRefusesBoth", Reading(10 * kMiB, 64 * kMiB), Reading(10 * kMiB, 64 * kMiB), kMiB,
                   {10 * kMiB - 4 * kGranule, 10 * kMiB - 10 * kGranule}, 0},
        // The probes grow the running size by a granule each until it meets the total.
        SilentCase{"ReachesTheTotal", Reading(10 * kMiB, 10 * kMiB - kGranule), {}, kMax,
                   {10 * kMiB - 4 * kGranule, kGranule, 2 * kGranule, 3 * kGranule},
                   10 * kMiB - 4 * kGranule},
        // A held block as large as the total leaves nothing to probe.
        SilentCase{"HeldReachesTheTotal", Reading(10 * kMiB, 10 * kMiB - 4 * kGranule), {}, kMax,
                   {10 * kMiB - 4 * kGranule}, 10 * kMiB - 4 * kGranule}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DrowselTest, ProbesGrowByOneGranuleUntilOneIsRefused) {
    fake::SetMemoryStatus(Reading(10 * kMiB, 64 * kMiB));
    const std::uint64_t held = 10 * kMiB - 4 * kGranule;
    fake::SetHeapBudget(held + 5 * kGranule);

    EXPECT_EQ(drowsel::DrowselMain(), 0);

    const auto allocations = fake::Allocations();
    ASSERT_EQ(allocations.size(), 7u);
    EXPECT_EQ(allocations[0].bytes, held);
    for (std::size_t k = 1; k <= 6; ++k) {
        EXPECT_EQ(allocations[k].bytes, k * kGranule);
        EXPECT_EQ(allocations[k].granted, k <= 5);
    }
    EXPECT_EQ(fake::Boxes().size(), 1u);
}

TEST_F(DrowselTest, FallbackLeavesTenGranulesAndReplacesTheTotal) {
    // The held block is refused at first; the second reading's total bounds the probes.
    fake::QueueMemoryStatus(Reading(10 * kMiB, 64 * kMiB));
    const std::uint64_t held = 4 * kMiB;
    fake::QueueMemoryStatus(Reading(held + 10 * kGranule, held + 3 * kGranule));
    fake::SetHeapBudget(5 * kMiB);

    EXPECT_EQ(drowsel::DrowselMain(), 0);

    EXPECT_EQ(Requested(), (std::vector<std::uint64_t>{10 * kMiB - 4 * kGranule, held, kGranule,
                                                       2 * kGranule, 3 * kGranule}));
    EXPECT_TRUE(fake::Boxes().empty());
}

TEST_F(DrowselTest, FallbackNeverReplacesBefore) {
    fake::QueueMemoryStatus(Reading(10 * kMiB, 64 * kMiB));
    const std::uint64_t held = 4 * kMiB;
    fake::QueueMemoryStatus(Reading(held + 10 * kGranule, 64 * kMiB));
    fake::SetMemoryStatus(Reading(12 * kMiB, 64 * kMiB));
    fake::SetHeapBudget(5 * kMiB);

    EXPECT_EQ(drowsel::DrowselMain(), 0);

    const auto boxes = fake::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Report(10240, 12288, 2048));
}

struct FiguresCase {
    const char* name;
    std::uint64_t before;
    std::uint64_t after;
    drowsel::ReportFigures expected;
};

class FiguresTest : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(FiguresTest, KilobytesOfTheReadings) {
    const drowsel::ReportFigures figures = drowsel::Figures(GetParam().before, GetParam().after);
    EXPECT_EQ(figures.beforeKb, GetParam().expected.beforeKb);
    EXPECT_EQ(figures.afterKb, GetParam().expected.afterKb);
    EXPECT_EQ(figures.releasedKb, GetParam().expected.releasedKb);
}

constexpr std::uint64_t kBase = 100 * kMiB;

INSTANTIATE_TEST_SUITE_P(
    Readings, FiguresTest,
    ::testing::Values(
        // The released figure is truncated toward zero, on both sides.
        FiguresCase{"Fall1500", kBase, kBase - 1500, {102400, 102398, -1}},
        FiguresCase{"Fall1023", kBase, kBase - 1023, {102400, 102399, 0}},
        FiguresCase{"Fall1024", kBase, kBase - 1024, {102400, 102399, -1}},
        FiguresCase{"Rise1500", kBase, kBase + 1500, {102400, 102401, 1}},
        FiguresCase{"Same", kBase, kBase, {102400, 102400, 0}},
        // The others drop the remainder.
        FiguresCase{"Below1K", 1023, 1023, {0, 0, 0}},
        // Beyond 2 TiB the figures hold at the ends of the 32-bit range, never wrap.
        FiguresCase{"HugeRise", 0, kMax, {0, kHighest, kHighest}},
        FiguresCase{"HugeFall", kMax, 0, {kHighest, 0, kLowest}},
        FiguresCase{"FallOfExactlyTheLowest", std::uint64_t{1} << 41, 0, {kHighest, 0, kLowest}},
        FiguresCase{"FallJustAboveTheLowest", (std::uint64_t{1} << 41) - 1024, 0,
                    {kHighest, 0, kLowest + 1}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ReportTextTest, LongestFiguresFitTheDevicesBuffer) {
    const std::u16string text = drowsel::ReportText({kLowest, kLowest, kLowest});
    EXPECT_EQ(text, Report(kLowest, kLowest, kLowest));
    // 200 characters with the terminating NUL on the device.
    EXPECT_LE(text.size(), 199u);
}

TEST(ReportTextTest, LinesAreSeparatedWithoutATrailingBreak) {
    const std::u16string text = drowsel::ReportText({1, 2, 3});
    std::vector<std::u16string> lines;
    for (std::size_t start = 0;;) {
        const auto end = text.find(u"\r\n", start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::u16string::npos) break;
        start = end + 2;
    }
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"1 KB free (before)", u"2 KB free (after)",
                                                  u"_____________________", u"3 KB released", u"", u"",
                                                  u"More Software:", u"https://vorlane.example/"}));
}

// The shell shows the program file with icon 101: a 32x32 and a 16x16 image in 16 colours.
TEST(IconTest, ResourceHoldsBothImages) {
    std::ifstream rc(DROWSEL_SOURCE_DIR "/drowsel.rc");
    const std::string script((std::istreambuf_iterator<char>(rc)), std::istreambuf_iterator<char>());
    EXPECT_NE(script.find("101 ICON \"drowsel.ico\""), std::string::npos);

    std::ifstream file(DROWSEL_SOURCE_DIR "/drowsel.ico", std::ios::binary);
    const std::vector<unsigned char> ico((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(ico.at(at) | ico.at(at + 1) << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(u16(0), 0u);
    EXPECT_EQ(u16(2), 1u);  // an icon, not a cursor
    ASSERT_EQ(u16(4), 2u);
    const unsigned sizes[] = {32, 16};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const unsigned side = sizes[i];
        EXPECT_EQ(ico.at(entry), side);
        EXPECT_EQ(ico.at(entry + 1), side);
        EXPECT_EQ(ico.at(entry + 2), 16u);
        EXPECT_EQ(u16(entry + 6), 4u);  // bits per pixel
        const unsigned bytes = u32(entry + 8);
        const unsigned offset = u32(entry + 12);
        // Header, palette, 4-bit colours and the 1-bit mask, rows padded to 32 bits.
        EXPECT_EQ(bytes, 40 + 16 * 4 + side * side / 2 + side * 4);
        ASSERT_LE(offset + bytes, ico.size());
        EXPECT_EQ(u32(offset), 40u);
        EXPECT_EQ(u32(offset + 4), side);
        EXPECT_EQ(u32(offset + 8), 2 * side);  // colours and mask
        EXPECT_EQ(u16(offset + 14), 4u);
    }
}

}  // namespace
