// The service's two worker threads: the report-window closer and the background watcher.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace service {

inline constexpr std::u16string_view kReportTitle = u"Kestrine Hibernate 1.30";
// The closer waits for a window of the title to come. While the platform cannot tell it of
// new windows, it looks this often instead.
inline constexpr std::uint32_t kCloserIntervalMs = 450;
// After a look that found a window of the title, the next look comes this soon: a window
// that ignored the request to close is destroyed then. A program on a loaded machine is
// given as long to close its window as the looks every 450 ms gave it.
inline constexpr std::uint32_t kCloserRelookMs = kCloserIntervalMs;
inline constexpr std::uint32_t kWatcherIntervalMs = 10'000;

// Destroys the squeeze tool's report box, whoever shows it; it would hold the tool. True
// when there was one.
bool CloseReportWindow();
[[noreturn]] void RunCloser();

// Ends each watched program that is not in the foreground, in list order.
void WatchPass(const std::vector<std::u16string>& watchList);
[[noreturn]] void RunWatcher();

}  // namespace service
