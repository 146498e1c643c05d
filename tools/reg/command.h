// The reg command line: which operation, on which key, with which switches.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/registry.h"

namespace reg {

enum class Operation { Query, Add, Delete, Export, Import };

struct Command {
    Operation operation = Operation::Query;
    std::u16string key;                   // below HKEY_LOCAL_MACHINE
    std::optional<std::u16string> value;  // /v NAME; the empty name for /ve, and for add without either
    bool allValues = false;               // /va of delete
    bool recursive = false;               // /s of query
    platform::RegType type = platform::RegType::Sz;  // /t of add
    std::optional<std::u16string> data;   // /d of add
    std::u16string separator = u"\\0";    // /s of add: parts the strings of a REG_MULTI_SZ
    bool force = false;                   // /f, or /y of export: no question asked
    std::u16string file;                  // of export and import
};

// `reg /?` or `reg <operation> /?`, or /h in place of /?.
struct Help {
    std::optional<Operation> operation;
};

struct SyntaxError {
    std::optional<Operation> operation;
    std::string message;
};

using Parsed = std::variant<Command, Help, SyntaxError>;

// The exit statuses beside 0 (done) and 1 (failed or cancelled): another program held the
// registry for longer than kRegistryWait (EX_TEMPFAIL), or this user may not read or write
// it (EX_NOPERM).
inline constexpr int kRegistryBusyStatus = 75;
inline constexpr int kRegistryDeniedStatus = 77;

// The longest that one call of a command waits for a registry that another program holds.
inline constexpr std::chrono::seconds kRegistryWait{30};

// The arguments after the program's name.
Parsed ParseCommand(const std::vector<std::u16string>& arguments);

// The usage text of one operation, or of the command as a whole.
std::string_view Usage(std::optional<Operation> operation);

// "REG ADD" and so on, for messages.
std::string_view OperationName(Operation operation);

}  // namespace reg
