// reg: edits the device registry from the command line.
#include <exception>
#include <iostream>
#include <variant>

#include "platform/linux/device.h"
#include "tools/reg/command.h"
#include "tools/reg/operations.h"

namespace {

template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};

int Run(const std::vector<std::u16string>& arguments) {
    return std::visit(
        Overloaded{
            [](const reg::Help& help) {
                std::cout << reg::Usage(help.operation);
                return 0;
            },
            [](const reg::SyntaxError& error) {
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
    try {
        std::vector<std::u16string> arguments;
        for (int i = 1; i < argc; ++i) arguments.push_back(platform::linux_host::FromUtf8(argv[i]));
        return Run(arguments);
    } catch (const std::exception& error) {
        std::cerr << "ERROR: " << error.what() << "\n";
        return 1;
    }
}
