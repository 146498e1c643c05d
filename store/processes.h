// Finding, starting and ending programs by their executable names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace store {

inline constexpr std::u16string_view kServiceName = u"Vorlane.exe";
inline constexpr std::u16string_view kServicePath = u"\\Windows\\Vorlane.exe";

// Names match only when equal over their whole length, case included.

bool IsServiceRunning();

// Terminates the first process named "Vorlane.exe" that can be opened; true when one was.
bool StopService();

bool LaunchService();

// True when some running process has the name of some list entry; one snapshot for all.
bool AnyListedRunning(const std::vector<std::u16string>& list);

// Terminates the first process of that name unless it owns the foreground window; true
// when a process was found in the background (also when it could not be opened).
bool CloseIfBackground(std::u16string name);

}  // namespace store
