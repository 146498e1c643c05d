// reg: edits the device registry from the command line.
#include <exception>
#include <iostream>
#include <variant>

#include "platform/command_line.h"
#include "platform/linux/device.h"
#include "tools/reg/command.h"
#include "tools/reg/operations.h"

namespace {

constexpr platform::ProgramHelp kHelp{
    "reg.exe", "OPERATION [PARAMETERS] | /? | --help | --version",
    "Reads and edits the Vorlane device's registry from the command line, with the syntax of\n"
    "Windows' reg: query, add, delete, export and import (reg.exe OPERATION /? tells each\n"
    "one's parameters). The service's settings are under HKLM\\SOFTWARE\\Apps\\Vorlane.\n"
    "It waits a bounded time for a busy registry.\n",
    "  0   done\n"
    "  1   the command was refused (a syntax error, a missing key or value, a file that\n"
    "      could not be read or written, an answer of no); nothing was changed\n"
    "  2   no device found\n"};

// Inherits from each lambda and merges their call operators into one overload set, so std::visit
// picks the handler by the type it finds. An alternative without a matching handler fails to
// compile.
template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};

// ParseCommand yields help, a syntax error or a command, and the matching handler's result becomes
// the exit status.
int Run(const std::vector<std::u16string>& arguments) {
    return std::visit(
        Overloaded{
            [](const reg::Help& help) {
                std::cout << reg::Usage(help.operation);
                return 0;
            },
            [](const reg::SyntaxError& error) {
                // An error found before the operation was known points to the general "REG /?"
                // instead of one operation's help.
                std::cerr << "ERROR: Invalid syntax: " << error.message << ".\nType \""
                          << (error.operation ? reg::OperationName(*error.operation) : "REG") << " /?\" for usage.\n";
                return 1;
            },
            [](const reg::Command& command) {
                return reg::Execute(command, reg::Console{std::cin, std::cout, std::cerr});
            },
        },
        reg::ParseCommand(arguments));
}

}  // namespace

int main(int argc, char** argv) {
    // An empty result means that neither help nor the version was asked for, and the run goes on.
    if (const auto answered = platform::AnswerHelpOrVersion(argc, argv, kHelp)) return *answered;
    try {
        std::vector<std::u16string> arguments;
        // Starts at 1 to leave out the program's name, and widens to UTF-16, the form key and
        // value names have from here on.
        for (int i = 1; i < argc; ++i) arguments.push_back(platform::linux_host::FromUtf8(argv[i]));
        return Run(arguments);
    } catch (const std::exception& error) {
        // An exception from parsing or from an operation ends here as a message and status 1.
        std::cerr << "ERROR: " << error.what() << "\n";
        return 1;
    }
}
