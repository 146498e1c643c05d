#include "tools/drowsel/drowsel.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/memory.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace drowsel {

namespace {

using Limits = std::numeric_limits<std::int32_t>;

// Granules left free by the held block: at the first attempt, and at the fallback.
constexpr std::uint64_t kFirstMargin = 4;
constexpr std::uint64_t kFallbackMargin = 10;
constexpr std::uint32_t kPauseMs = 10;

constexpr std::u16string_view kBeforeLine = u" KB free (before)\r\n";
constexpr std::u16string_view kAfterLine = u" KB free (after)\r\n";
constexpr std::u16string_view kRuleLine = u"_____________________\r\n";
constexpr std::u16string_view kReleasedLine = u" KB released\r\n\r\n\r\n";
constexpr std::u16string_view kMoreLine = u"More Software:\r\n";
constexpr std::u16string_view kAddress = u"https://vorlane.example/";

// The device formats the report into 200 characters, its terminating NUL included.
constexpr std::size_t kReportBuffer = 200;
constexpr std::size_t kLongestFigure = 11;  // "-2147483648"
static_assert(kBeforeLine.size() + kAfterLine.size() + kRuleLine.size() + kReleasedLine.size() +
                      kMoreLine.size() + kAddress.size() + 3 * kLongestFigure <
                  kReportBuffer,
              "the longest report must fit the device's buffer with its NUL");

// Free memory less `margin` granules, wrapping below zero as the device does, so that
// too little memory asks for an impossible size; never less than one granule.
std::uint64_t HeldSize(std::uint64_t available, std::uint64_t margin, std::uint64_t granule) {
    const std::uint64_t size = available - margin * granule;
    return granule > size ? granule : size;
}

std::int32_t Kilobytes(std::uint64_t bytes) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(bytes >> 10, Limits::max()));
}

std::int32_t ReleasedKilobytes(std::uint64_t before, std::uint64_t after) {
    if (after >= before) return Kilobytes(after - before);
    const std::uint64_t fall = (before - after) / 1024;
    const auto lowest = static_cast<std::uint64_t>(Limits::max()) + 1;
    return fall >= lowest ? Limits::min() : -static_cast<std::int32_t>(fall);
}

// Probes of one, two, three ... granules until one is refused (true) or the running
// size reaches the total (false). Each probe is given back before the next.
bool ProbeUntilRefused(std::uint64_t heldSize, std::uint64_t total, std::uint64_t granule) {
    std::uint64_t size = heldSize;
    for (std::uint64_t k = 1; size < total; ++k) {
        void* probe = platform::CommitAlloc(k * granule);
        if (probe == nullptr) return true;
        size += granule;
        platform::CommitFree(probe);
    }
    return false;
}

}  // namespace

ReportFigures Figures(std::uint64_t before, std::uint64_t after) {
    return {Kilobytes(before), Kilobytes(after), ReleasedKilobytes(before, after)};
}

std::u16string ReportText(const ReportFigures& figures) {
    std::u16string text;
    text.append(platform::Itow(figures.beforeKb)).append(kBeforeLine);
    text.append(platform::Itow(figures.afterKb)).append(kAfterLine);
    text.append(kRuleLine);
    text.append(platform::Itow(figures.releasedKb)).append(kReleasedLine);
    text.append(kMoreLine).append(kAddress);
    return text;
}

int DrowselMain() {
    const platform::MemoryStatus first = platform::GlobalMemoryStatus();
    const std::uint64_t before = first.dwAvailPhys;
    std::uint64_t total = first.dwTotalPhys;
    const std::uint64_t granule = platform::GetSystemInfo().dwAllocationGranularity;

    platform::PostMessage(platform::HWND_BROADCAST, platform::WM_HIBERNATE, 0, 0);
    platform::Sleep(kPauseMs);

    std::uint64_t heldSize = HeldSize(before, kFirstMargin, granule);
    void* held = platform::CommitAlloc(heldSize);
    if (held == nullptr) {
        const platform::MemoryStatus again = platform::GlobalMemoryStatus();
        total = again.dwTotalPhys;
        heldSize = HeldSize(again.dwAvailPhys, kFallbackMargin, granule);
        held = platform::CommitAlloc(heldSize);
        if (held == nullptr) return 0;
    }

    // Without a refusal there is nothing to report; the held block goes back to the
    // system as the process ends.
    if (!ProbeUntilRefused(heldSize, total, granule)) return 0;

    platform::CommitFree(held);
    const std::uint64_t after = platform::GlobalMemoryStatus().dwAvailPhys;
    platform::MessageBox(std::nullopt, ReportText(Figures(before, after)), kCaption,
                         platform::MB_OK | platform::MB_ICONINFORMATION);
    return 0;
}

}  // namespace drowsel
