#include "platform/command_line.h"
#include "platform/memory.h"
#include "tools/drowsel/drowsel.h"

namespace {

constexpr platform::ProgramHelp kHelp{
    "Drowsel.exe", "[--help | --version]",
    "The Vorlane squeeze tool: asks every window to give back memory, takes nearly all the\n"
    "free memory and frees it again, and reports the free memory before and after in a box\n"
    "titled \"Kestrine Hibernate 1.30\", which the cleaning service closes at once. The\n"
    "service runs it in every cycle in which an application of the exceptions list runs;\n"
    "VORLANE_DEVICE_MEMORY (for example 256M) bounds what it may take. Other arguments are\n"
    "ignored.\n",
    "  0   done, once the report box is closed\n"};

}  // namespace

// The service starts the tool without arguments; any that are given are ignored.
int main(int argc, char** argv) {
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, kHelp)) return *answered;
    // The squeeze takes memory on purpose: if the system must end someone, let it be us.
    platform::VolunteerForOomKill();
    return drowsel::DrowselMain();
}
