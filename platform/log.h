// The program's log: one short line of English for each notable thing it did, for whoever
// runs it (a terminal, or a service manager's journal).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes `line` and a line end at once, as one line: a control character in it is written
// as "\xNN" (OneLogLine). When the log's output is closed, full or broken, the line is lost
// and nothing else happens: the program goes on.
void LogLine(std::u16string_view line);

// Where this device lives, as a log line names it.
std::u16string DeviceLocation();

}  // namespace platform
