#include "platform/command_line.h"
#include "tools/hibernate/hibernate.h"

namespace {

constexpr platform::ProgramHelp kHelp{
    "Hibernate.exe", "[--help | --version]",
    "The Vorlane page-out tool: asks the system once to page out what it can discard, and\n"
    "ends. The cleaning service runs it in every cycle in which no application of the\n"
    "exceptions list runs. Other arguments are ignored.\n",
    "  0   done\n"};

}  // namespace

// The service starts the tool without arguments; any that are given are ignored.
int main(int argc, char** argv) {
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, kHelp)) return *answered;
    return hibernate::HibernateMain();
}
