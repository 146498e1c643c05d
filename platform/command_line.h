// What a program says of itself when it is asked with --help or --version.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

// A program's own words for its --help.
struct ProgramHelp {
    std::string_view name;         // the program's file name, "Vorlane.exe"
    std::string_view usage;        // what follows the name on the usage line
    std::string_view description;  // what it does: lines, each ending in "\n"
    std::string_view exitStatuses; // one line per status, each ending in "\n"
};

// When the first argument is --help or --version: writes the answer on standard output and
// gives the exit status, 0, before anything else is done. Otherwise none: the program goes
// on and every argument is the program's own (most programs ignore them).
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, const ProgramHelp& help);

// For a program that shows windows: true when a display is named to show them on; else it
// says so on standard error and gives false.
bool HaveDisplay(const ProgramHelp& help);

}  // namespace platform
