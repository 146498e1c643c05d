// Standard error, written so that it never ends or holds up the program: the log's lines and
// the boxes told without a display go there.
#pragma once

#include <string_view>

namespace platform::linux_host {

// Writes all of `bytes` as one piece, lines of other threads never mixed in. When standard
// error is closed (also when it was closed at the program's start), full or a pipe that
// nobody reads any more, the bytes are lost and no signal is raised.
void WriteStandardError(std::string_view bytes);

}  // namespace platform::linux_host
