// What the list pages list, found without a view: the executable files of the device (the
// application scan of the Exceptions page) and the running processes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The root folder and the mask that the scan looks for at every level.
inline constexpr std::u16string_view kApplicationsPattern = u"\\*.exe";

// Paths are built in buffers of this many characters, the terminator included (MAX_PATH).
inline constexpr std::size_t kMaxPath = 260;

using FoundFile = std::function<void(std::u16string_view name)>;

// Scan(pattern): `pattern` is a folder and a mask ("\Windows\*.exe"). Every subfolder is
// scanned with the same mask, to any depth, before the folder's own matching files are
// handed to `found` by name. A folder that cannot be read is passed over; so is one whose
// pattern would not fit a path buffer. Symbolic links are never followed.
void Scan(std::u16string_view pattern, const FoundFile& found);

// The executable-file name of every running process, in the table's order; none when the
// table cannot be read.
std::vector<std::u16string> RunningProcessNames();

}  // namespace config
