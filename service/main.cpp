/*
 * Entry point of the service program: it answers a help or version request itself and otherwise
 * hands over to ServiceMain, whose result becomes the exit status.
 */
#include "platform/command_line.h"
#include "service/service.h"

namespace {

// The statuses, the 10..5399 range and the 10 seconds are plain text here, tied to no constant, so
// a change to those values must be repeated by hand.
constexpr platform::ProgramHelp kHelp{
    "Vorlane.exe", "[--help | --version]",
    "The Vorlane cleaning service, a program without a window. Every period it records the\n"
    "free memory (MemoryTotal), runs the page-out tool Hibernate.exe, or the squeeze tool\n"
    "Drowsel.exe while an application of the exceptions list runs, records the free memory\n"
    "again (MemoryTotalWas) and sleeps. Every 10 seconds it ends the applications of the\n"
    "watch list that are not in the foreground. It reads its period (Time, in seconds) and\n"
    "its lists from the registry when it starts, and waits a bounded time for a busy\n"
    "registry. Other arguments are ignored.\n",
    "  78  the period is rejected: Time absent, empty, not a number or outside 10..5399\n"
    "  1   a release tool could not be started\n"
    "  2   no device found\n"
    "  killed by SIGKILL (137 in a shell): stopped by the configuration program or by its\n"
    "      own watcher. The service never ends by itself with status 0.\n"};

}  // namespace

// Other arguments are ignored: the service takes none, and shows no window.
int main(int argc, char** argv) {
    // Tests whether there is an answer, not its value, so a status of 0 also ends the program
    // here.
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, kHelp)) return *answered;
    return service::ServiceMain();
}
