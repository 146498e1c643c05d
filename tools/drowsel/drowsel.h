// The squeeze tool: asks every window to give back memory, takes nearly all that is
// left, probes the rest until a request fails, lets everything go and reports the gain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace drowsel {

// The report box's caption; the service closes every window of this title.
inline constexpr std::u16string_view kCaption = u"Kestrine Hibernate 1.30";

// What the report shows, in KB of 1024 bytes.
struct ReportFigures {
    std::int32_t beforeKb = 0;
    std::int32_t afterKb = 0;
    std::int32_t releasedKb = 0;  // after less before, truncated toward zero
};

// The figures of two free-memory readings in bytes; each is held to the 32-bit range.
ReportFigures Figures(std::uint64_t before, std::uint64_t after);

// The report's lines, separated by CR LF, without one after the last.
std::u16string ReportText(const ReportFigures& figures);

// Runs the squeeze. The exit code is 0 on every path.
int DrowselMain();

}  // namespace drowsel
