/*
 * Deals with the command line first, looks for a display next, and only then runs the dialog, so a
 * request for help is handled before a display is needed. Each early exit supplies its own code;
 * otherwise the program ends with what ConfigAppMain returns.
 */
#include "config/config_app.h"
#include "platform/command_line.h"

namespace {

constexpr platform::ProgramHelp kHelp{
    "VorlaneCfg.exe", "[--help | --version]",
    "The Vorlane configuration program: one dialog with five pages. Settings sets the\n"
    "cleaning period and starts and stops the service; Exceptions keeps the applications in\n"
    "whose presence the service squeezes memory instead of paging it out; Processes shows\n"
    "the running programs and keeps the watch list of applications to be closed in the\n"
    "background; Monitoring shows the free memory before and after the last cleaning;\n"
    "About. One copy runs at a time: a second one brings the first to the front. Other\n"
    "arguments are ignored.\n",
    "  0   the dialog was closed, or another copy was brought to the front\n"
    "  1   no display to show the dialog on\n"
    "  2   no device found\n"};

}  // namespace

// Other arguments are ignored: the program takes none.
int main(int argc, char** argv) {
    // The test is whether an answer exists, not its number, so an answer of 0 also ends the
    // program here.
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, kHelp)) return *answered;
    if (!platform::HaveDisplay(kHelp)) return 1;
    return config::ConfigAppMain();
}
