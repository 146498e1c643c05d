/*
 * Turns the arguments after the program's name into a checked Command, a request for help or a
 * syntax error, and holds the usage texts. ParseCommand finds the operation in the table of
 * Grammars, sorts the other arguments into switches and positional ones by that table, and hands
 * both to a Builder, which checks them together and fills the Command. The first fault found ends
 * the parse, so a Command comes out only when the checks for its operation have passed. The switch
 * names and the Builder's grammar refer into the table, which is static.
 */
#include "tools/reg/command.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/linux/device.h"
#include "tools/reg/data.h"
#include "tools/reg/key_name.h"

namespace reg {

namespace {

using platform::linux_host::ToUtf8;

// One switch that an operation knows. The same name may mean different things to two operations,
// as /s does for query and add.
struct Switch {
    std::u16string_view name;  // without its "/"
    bool takesArgument;
    bool afterArguments = false;  // given only after the KEY and FILE arguments
};

struct Grammar {
    Operation operation;
    std::u16string_view word;
    // The exact count: Build refuses fewer as well as more.
    std::size_t arguments;  // KEY, FILE, or KEY and FILE
    std::vector<Switch> switches;
};

// Built on the first call and kept from then on, so the pointers of FindSwitch and the name views
// that serve as keys in Switches stay valid.
const std::vector<Grammar>& Grammars() {
    static const std::vector<Grammar> grammars = {
        {Operation::Query, u"query", 1, {{u"v", true}, {u"ve", false}, {u"s", false}}},
        {Operation::Add, u"add", 1,
         {{u"v", true}, {u"ve", false}, {u"t", true}, {u"s", true}, {u"d", true}, {u"f", false}}},
        {Operation::Delete, u"delete", 1, {{u"v", true}, {u"ve", false}, {u"va", false}, {u"f", false}}},
        {Operation::Export, u"export", 2, {{u"y", false, true}}},
        {Operation::Import, u"import", 1, {}},
    };
    return grammars;
}

// Takes / or - before the name. The sizes are compared first, so argument[0] is not read from an
// empty argument, and /ve is not taken for /v.
bool IsSwitchNamed(std::u16string_view argument, std::u16string_view name) {
    return argument.size() == name.size() + 1 && (argument[0] == u'/' || argument[0] == u'-') &&
           EqualsIgnoringCase(argument.substr(1), name);
}

bool IsHelp(std::u16string_view argument) {
    return IsSwitchNamed(argument, u"?") || IsSwitchNamed(argument, u"h");
}

const Switch* FindSwitch(const Grammar& grammar, std::u16string_view argument) {
    for (const Switch& known : grammar.switches) {
        if (IsSwitchNamed(argument, known.name)) return &known;
    }
    return nullptr;
}

std::string Quoted(std::u16string_view text) {
    return "\"" + ToUtf8(text) + "\"";
}

// What the switches of one command line said: name -> argument (empty for a flag).
using Switches = std::map<std::u16string_view, std::u16string>;

// Checks what needs the whole command line: the count of arguments, the key name, switches that
// exclude each other, and data that must fit its type. Build fills command_ step by step, so a
// Builder serves for one call.
class Builder {
public:
    Builder(const Grammar& grammar, Switches switches, std::vector<std::u16string> arguments)
        : grammar_(grammar), switches_(std::move(switches)), arguments_(std::move(arguments)) {
        command_.operation = grammar.operation;
    }

    Parsed Build() {
        // The count comes before the other checks, since the steps below index arguments_ without
        // looking at its size.
        if (arguments_.size() < grammar_.arguments) return Fail(MissingArgument());
        if (arguments_.size() > grammar_.arguments) {
            // Names the first argument too many. An unknown switch can end here as well: in query
            // HKLM\A /x there are 2 arguments where 1 is wanted, and /x is reported.
            return Fail("unexpected argument " + Quoted(arguments_[grammar_.arguments]));
        }
        // The one argument of import is a file, so it has to leave before arguments_[0] is read as
        // a key name.
        if (grammar_.operation == Operation::Import) {
            command_.file = arguments_[0];
            return command_;
        }
        const auto key = SubkeyOf(arguments_[0]);
        if (!key) {
            return Fail("invalid key name " + Quoted(arguments_[0]) +
                        ": keys are named HKLM\\... or HKEY_LOCAL_MACHINE\\...");
        }
        command_.key = *key;
        if (grammar_.operation == Operation::Export) {
            command_.file = arguments_[1];
            command_.force = Has(u"y");
            return command_;
        }
        if (const auto error = TakeValueSwitches()) return Fail(*error);
        // For add, /s gives the separator instead, so the switch alone does not decide.
        command_.recursive = grammar_.operation == Operation::Query && Has(u"s");
        command_.force = Has(u"f");
        if (grammar_.operation == Operation::Add) {
            if (const auto error = TakeData()) return Fail(*error);
        }
        return command_;
    }

private:
    bool Has(std::u16string_view name) const { return switches_.contains(name); }

    Parsed Fail(std::string message) const { return SyntaxError{grammar_.operation, std::move(message)}; }

    // Called only when there are too few arguments. Export is the one operation that can have an
    // argument and still lack one: the key is there and the file is not.
    std::string MissingArgument() const {
        if (grammar_.operation == Operation::Import) return "no file was named";
        if (arguments_.empty()) return "no key was named";
        return "no file was named";
    }

    // Returns the error, or none when all is well. With none of the three switches the value stays
    // unset, which differs from the empty name: the empty name is the default value, unset names
    // no value at all.
    std::optional<std::string> TakeValueSwitches() {
        const auto given = std::count_if(switches_.begin(), switches_.end(), [](const auto& entry) {
            return entry.first == u"v" || entry.first == u"ve" || entry.first == u"va";
        });
        if (given > 1) return "/v, /ve and /va exclude each other";
        if (Has(u"v")) command_.value = switches_.at(u"v");
        if (Has(u"ve")) command_.value = u"";
        command_.allValues = Has(u"va");
        return std::nullopt;
    }

    // The order matters: /s is judged by the type that /t has set, and the data by both. Without
    // /t the type is still REG_SZ, so /s is refused.
    std::optional<std::string> TakeData() {
        if (!command_.value) command_.value = u"";  // neither /v nor /ve: the default value
        if (Has(u"t")) {
            const auto type = TypeNamed(switches_.at(u"t"));
            if (!type) return "unknown type " + Quoted(switches_.at(u"t"));
            command_.type = *type;
        }
        if (Has(u"s")) {
            if (command_.type != platform::RegType::MultiSz) return "/s is for REG_MULTI_SZ only";
            const std::u16string& separator = switches_.at(u"s");
            // This also keeps out an empty separator, with which the loop in MultiSzParts would
            // match at the same place again and again and never end.
            if (separator.size() != 1) return "the separator of /s is one character";
            command_.separator = separator;
        }
        if (Has(u"d")) command_.data = switches_.at(u"d");
        // A trial run: the bytes are dropped, and the Command keeps the text with its type and
        // separator. Without /d the text counts as empty, which is no number, so /t REG_DWORD
        // alone fails here.
        if (!DataFromText(command_.type, command_.data, command_.separator)) {
            return "the data " + Quoted(command_.data.value_or(u"")) + " is not a " +
                   ToUtf8(TypeName(command_.type)) + " (" + std::string(DataForm(command_.type)) + ")";
        }
        return std::nullopt;
    }

    // Asked only after DataFromText has refused the text, which leaves REG_BINARY for the default
    // case.
    static std::string_view DataForm(platform::RegType type) {
        switch (type) {
            case platform::RegType::Dword: return "a number of 32 bits, decimal or 0x hex";
            case platform::RegType::MultiSz: return "strings parted by the separator, none of them empty";
            default: return "hex digits";
        }
    }

    const Grammar& grammar_;
    Switches switches_;
    std::vector<std::u16string> arguments_;
    Command command_;
};

}  // namespace

Parsed ParseCommand(const std::vector<std::u16string>& arguments) {
    if (arguments.empty()) return SyntaxError{std::nullopt, "no operation was given"};
    if (IsHelp(arguments[0])) return Help{};
    const auto& grammars = Grammars();
    const auto grammar = std::find_if(grammars.begin(), grammars.end(), [&](const Grammar& g) {
        return EqualsIgnoringCase(arguments[0], g.word);
    });
    if (grammar == grammars.end()) {
        return SyntaxError{std::nullopt, "unknown operation " + Quoted(arguments[0])};
    }
    Switches switches;
    std::vector<std::u16string> positional;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // Help wins over whatever follows it and over what Build would refuse, such as a missing
        // key, but an error met in an earlier argument is returned first.
        if (IsHelp(arguments[i])) return Help{grammar->operation};
        const Switch* known = FindSwitch(*grammar, arguments[i]);
        // Whatever is no known switch is positional, even with a leading slash, so import
        // /tmp/a.reg gets its path.
        if (known == nullptr) {
            positional.push_back(arguments[i]);
            continue;
        }
        // Counts what has come so far: in export HKLM\A /y out.reg only one of the two arguments
        // has been seen at /y, so it is refused.
        if (known->afterArguments && positional.size() < grammar->arguments) {
            return SyntaxError{grammar->operation, ToUtf8(arguments[i]) + " goes after the file name"};
        }
        // The key is the name from the table, so /v A -v B is a repeat in spite of the spelling.
        // Without this check B would silently replace A.
        if (switches.contains(known->name)) {
            return SyntaxError{grammar->operation, ToUtf8(arguments[i]) + " was given twice"};
        }
        // Guards the step to the next argument below.
        if (known->takesArgument && i + 1 == arguments.size()) {
            return SyntaxError{grammar->operation, ToUtf8(arguments[i]) + " needs an argument"};
        }
        // The argument is taken as it stands and the loop passes over it, so in /v /? the value's
        // name is /? and no help is shown.
        switches[known->name] = known->takesArgument ? arguments[++i] : u"";
    }
    return Builder(*grammar, std::move(switches), std::move(positional)).Build();
}

std::string_view OperationName(Operation operation) {
    switch (operation) {
        case Operation::Query: return "REG QUERY";
        case Operation::Add: return "REG ADD";
        case Operation::Delete: return "REG DELETE";
        case Operation::Export: return "REG EXPORT";
        case Operation::Import: return "REG IMPORT";
    }
    return "REG";
}

// The usage text names the wait in words.
static_assert(kRegistryWait == std::chrono::seconds(30));

// The views point to string literals and so stay valid. In these raw strings a backslash stands
// for itself, but a closing parenthesis directly followed by a quote would end the text, so none
// may hold that pair.
std::string_view Usage(std::optional<Operation> operation) {
    if (!operation) {
        return R"(REG Operation [Parameter List]

  Operation  [ QUERY | ADD | DELETE | EXPORT | IMPORT ]

Edits the registry of the device: the keys below HKEY_LOCAL_MACHINE (HKLM).
Returns 0 when the operation succeeded, 1 when it failed or was cancelled,
75 when another program held the registry for more than 30 seconds, and 77
when this user may not read or write the registry.

For help on an operation (/h does as /?):

  REG QUERY /?
  REG ADD /?
  REG DELETE /?
  REG EXPORT /?
  REG IMPORT /?
)";
    }
    switch (*operation) {
        case Operation::Query:
            return R"(REG QUERY KeyName [/v ValueName | /ve] [/s]

  KeyName  HKLM\SubKey or HKEY_LOCAL_MACHINE\SubKey
  /v       shows the value of this name
  /ve      shows the default value (the value with the empty name)
  /s       shows every subkey below the key as well; with /v or /ve, looks for
           the value in the key and every subkey below it

Example:

  REG QUERY HKLM\SOFTWARE\Apps\Vorlane\Settings /v Time
)";
        case Operation::Add:
            return R"(REG ADD KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]

  KeyName  HKLM\SubKey or HKEY_LOCAL_MACHINE\SubKey; missing keys are created
  /v       the name of the value to set
  /ve      sets the default value (the value with the empty name), as when
           neither /v nor /ve is given
  /t       REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,
           REG_BINARY or REG_NONE
  /s       the one character that parts the strings of a REG_MULTI_SZ ("\0"
           when not given); none of the strings may be empty
  /d       the data: text; for REG_DWORD a number (decimal or 0x hex); for
           REG_BINARY hex digits, two for each byte, an odd count read as if it
           began with a 0
  /f       sets the value without asking, even when it exists

Examples:

  REG ADD HKLM\SOFTWARE\Apps\Vorlane\Settings /v Time /d 15
  REG ADD HKLM\SOFTWARE\Apps\Vorlane\Exept
)";
        case Operation::Delete:
            return R"(REG DELETE KeyName [/v ValueName | /ve | /va] [/f]

  KeyName  HKLM\SubKey or HKEY_LOCAL_MACHINE\SubKey
  /v       deletes the value of this name
  /ve      deletes the default value (the value with the empty name)
  /va      deletes every value of the key
  /f       deletes without asking

Without /v, /ve or /va the key is deleted with everything below it.

Example:

  REG DELETE HKLM\SOFTWARE\Apps\Vorlane\Exept /v 3 /f
)";
        case Operation::Export:
            return R"(REG EXPORT KeyName FileName [/y]

  KeyName   HKLM\SubKey or HKEY_LOCAL_MACHINE\SubKey
  FileName  the .reg file to write: the key, its values and every key below it,
            as Windows writes it (UTF-16 with CRLF line ends)
  /y        replaces an existing file without asking; given after FileName

Example:

  REG EXPORT HKLM\SOFTWARE\Apps\Vorlane vorlane.reg
)";
        case Operation::Import:
            return R"(REG IMPORT FileName

  FileName  a .reg file that starts with the line
            "Windows Registry Editor Version 5.00" or "REGEDIT4";
            UTF-16, UTF-8 or ANSI (Windows-1252) text

The whole file is read and checked before anything is changed, and then
imported at once: all of it or, if anything fails, nothing.

Example:

  REG IMPORT vorlane.reg
)";
    }
    return {};
}

}  // namespace reg
