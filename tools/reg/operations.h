// The five operations of the reg command on the device registry.
#pragma once

#include <iosfwd>

#include "tools/reg/command.h"

namespace reg {

// The command's standard streams: answers to its questions come from `in`.
struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// Carries out the command; the exit status: 0 when it succeeded, 1 when it failed or the
// user said No.
int Execute(const Command& command, const Console& console);

}  // namespace reg
