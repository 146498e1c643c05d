#include "tools/reg/operations.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>

#include "platform/linux/device.h"
#include "platform/registry.h"
#include "tools/reg/data.h"
#include "tools/reg/key_name.h"
#include "tools/reg/reg_file.h"

namespace reg {

namespace {

namespace fs = std::filesystem;
using platform::RegKey;
using platform::linux_host::FromUtf8;
using platform::linux_host::ToUtf8;

constexpr std::string_view kNotFound = "ERROR: The system was unable to find the specified registry key or value.";
constexpr std::string_view kDone = "The operation completed successfully.";
// A .reg file larger than this is no registry of this device.
constexpr std::uintmax_t kMaxImportBytes = 64u << 20;
constexpr std::size_t kMaxAnswer = 64;

int Succeeded(const Console& console) {
    console.out << kDone << "\n";
    return 0;
}

int Failed(const Console& console, const std::string& message) {
    console.err << "ERROR: " << message << "\n";
    return 1;
}

int NotFound(const Console& console) {
    console.err << kNotFound << "\n";
    return 1;
}

int Cancelled(const Console& console) {
    console.err << "The operation was cancelled.\n";
    return 1;
}

// Asks on the console; only "y" or "yes" is Yes, and the end of the input is No.
bool Confirm(const Console& console, const std::string& question) {
    console.out << question << " (Yes/No)? " << std::flush;
    std::string answer;
    char c = 0;
    bool ended = true;
    while (answer.size() < kMaxAnswer && console.in.get(c)) {
        if (c == '\n') {
            ended = false;
            break;
        }
        answer += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (ended) console.out << "\n";
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front()))) answer.erase(0, 1);
    return answer == "y" || answer == "yes";
}

std::string ShownName(std::u16string_view name) {
    return name.empty() ? "(Default)" : ToUtf8(name);
}

std::string ShownKey(std::u16string_view subkey) {
    return ToUtf8(FullName(subkey));
}

// --- query ----------------------------------------------------------------------------

void PrintValue(const Console& console, std::u16string_view name, const platform::RegValue& value) {
    console.out << "    " << ShownName(name) << "    " << ToUtf8(TypeName(value.type)) << "    "
                << ToUtf8(ShowData(value)) << "\n";
}

void PrintKey(const Console& console, const RegKey& key, const std::u16string& subkey, bool recursive) {
    console.out << "\n" << ShownKey(subkey) << "\n";
    for (const std::u16string& name : platform::RegEnumValues(key)) {
        if (const auto value = platform::RegQueryValue(key, name)) PrintValue(console, name, *value);
    }
    const std::vector<std::u16string> subkeys = platform::RegEnumKeys(key);
    if (recursive) {
        for (const std::u16string& name : subkeys) {
            const std::u16string path = ChildOf(subkey, name);
            if (const auto child = platform::RegOpenKey(path)) PrintKey(console, *child, path, true);
        }
        return;
    }
    if (!subkeys.empty()) console.out << "\n";
    for (const std::u16string& name : subkeys) console.out << ShownKey(ChildOf(subkey, name)) << "\n";
}

int Query(const Command& command, const Console& console) {
    const auto key = platform::RegOpenKey(command.key);
    if (!key) return NotFound(console);
    if (!command.value) {
        PrintKey(console, *key, command.key, command.recursive);
        return 0;
    }
    const auto value = platform::RegQueryValue(*key, *command.value);
    if (!value) return NotFound(console);
    console.out << "\n" << ShownKey(command.key) << "\n";
    PrintValue(console, *command.value, *value);
    console.out << "\n";
    return 0;
}

// --- add ------------------------------------------------------------------------------

bool ValueExists(const std::u16string& subkey, std::u16string_view name) {
    const auto key = platform::RegOpenKey(subkey);
    return key && platform::RegQueryValueSize(*key, name).has_value();
}

int Add(const Command& command, const Console& console) {
    if (command.value && ValueExists(command.key, *command.value) && !command.force &&
        !Confirm(console, "Value " + ShownName(*command.value) + " exists, overwrite")) {
        return Cancelled(console);
    }
    const auto key = platform::RegCreateKey(command.key);
    if (!key) return Failed(console, "the key " + ShownKey(command.key) + " could not be created");
    if (command.value) {
        const auto data = DataFromText(command.type, command.data, command.separator);
        if (!data || !platform::RegSetValue(*key, *command.value, command.type, *data) ||
            !platform::RegFlushKey(*key)) {
            return Failed(console, "the value " + ShownName(*command.value) + " could not be written");
        }
    }
    return Succeeded(console);
}

// --- delete ---------------------------------------------------------------------------

int DeleteKey(const Command& command, const Console& console) {
    if (FullName(command.key) == FullName(u"")) return Failed(console, "the root key cannot be deleted");
    if (!platform::RegOpenKey(command.key)) return NotFound(console);
    if (!command.force && !Confirm(console, "Permanently delete the registry key " + ShownKey(command.key))) {
        return Cancelled(console);
    }
    if (!platform::RegDeleteTree(command.key)) return NotFound(console);
    return Succeeded(console);
}

int DeleteAllValues(const Command& command, const Console& console, const RegKey& key) {
    if (!command.force && !Confirm(console, "Delete all values under the registry key " + ShownKey(command.key))) {
        return Cancelled(console);
    }
    for (const std::u16string& name : platform::RegEnumValues(key)) platform::RegDeleteValue(key, name);
    return Succeeded(console);
}

int Delete(const Command& command, const Console& console) {
    if (!command.value && !command.allValues) return DeleteKey(command, console);
    const auto key = platform::RegOpenKey(command.key);
    if (!key) return NotFound(console);
    if (command.allValues) return DeleteAllValues(command, console, *key);
    if (!platform::RegQueryValueSize(*key, *command.value)) return NotFound(console);
    if (!command.force && !Confirm(console, "Delete the registry value " + ShownName(*command.value))) {
        return Cancelled(console);
    }
    if (!platform::RegDeleteValue(*key, *command.value)) return NotFound(console);
    return Succeeded(console);
}

// --- export ---------------------------------------------------------------------------

// The key and every key below it, parents before their subkeys.
void Collect(const RegKey& key, const std::u16string& subkey, std::vector<FileSection>& sections) {
    FileSection section{subkey, false, {}};
    for (const std::u16string& name : platform::RegEnumValues(key)) {
        if (auto value = platform::RegQueryValue(key, name)) section.values.push_back({name, std::move(value)});
    }
    sections.push_back(std::move(section));
    for (const std::u16string& name : platform::RegEnumKeys(key)) {
        const std::u16string path = ChildOf(subkey, name);
        if (const auto child = platform::RegOpenKey(path)) Collect(*child, path, sections);
    }
}

// Writes a file beside the target and renames it over, so that a failed export leaves
// no half-written file.
std::optional<std::string> WriteWhole(const fs::path& file, const std::string& text) {
    fs::path temporary = file;
    temporary += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            const std::string reason = std::strerror(errno);
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return reason;
        }
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (!error) return std::nullopt;
    fs::remove(temporary, error);
    return error.message();
}

int Export(const Command& command, const Console& console) {
    const auto key = platform::RegOpenKey(command.key);
    if (!key) return NotFound(console);
    std::vector<FileSection> sections;
    Collect(*key, command.key, sections);
    const auto text = FormatRegFile(sections);
    if (const auto* error = std::get_if<ExportError>(&text)) return Failed(console, error->message);
    const fs::path file(ToUtf8(command.file));
    std::error_code ignored;
    if (fs::exists(file, ignored) && !command.force &&
        !Confirm(console, "File " + file.string() + " already exists. Overwrite")) {
        return Cancelled(console);
    }
    if (const auto problem = WriteWhole(file, std::get<std::string>(text))) {
        return Failed(console, "cannot write " + file.string() + ": " + *problem);
    }
    return Succeeded(console);
}

// --- import ---------------------------------------------------------------------------

std::optional<std::string> ReadWhole(const fs::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::strerror(errno);
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxImportBytes) return "the file is larger than 64 MiB";
    }
    if (in.bad()) return std::strerror(errno);
    return std::nullopt;
}

bool Apply(const FileSection& section) {
    if (section.remove) {
        platform::RegDeleteTree(section.key);  // a key that is not there is deleted already
        return true;
    }
    const auto key = platform::RegCreateKey(section.key);
    if (!key) return false;
    for (const FileValue& value : section.values) {
        if (!value.value) {
            platform::RegDeleteValue(*key, value.name);
        } else if (!platform::RegSetValue(*key, value.name, value.value->type, value.value->data)) {
            return false;
        }
    }
    return platform::RegFlushKey(*key);
}

int Import(const Command& command, const Console& console) {
    const fs::path file(ToUtf8(command.file));
    std::string bytes;
    if (const auto problem = ReadWhole(file, bytes)) {
        return Failed(console, "cannot read " + file.string() + ": " + *problem);
    }
    const auto parsed = ParseRegFile(bytes);
    if (const auto* error = std::get_if<FileError>(&parsed)) {
        return Failed(console, file.string() + ":" + std::to_string(error->line) + ": " + error->message +
                                   "; nothing was imported");
    }
    for (const FileSection& section : std::get<std::vector<FileSection>>(parsed)) {
        if (!Apply(section)) return Failed(console, "the key " + ShownKey(section.key) + " could not be written");
    }
    return Succeeded(console);
}

}  // namespace

int Execute(const Command& command, const Console& console) {
    switch (command.operation) {
        case Operation::Query: return Query(command, console);
        case Operation::Add: return Add(command, console);
        case Operation::Delete: return Delete(command, console);
        case Operation::Export: return Export(command, console);
        case Operation::Import: return Import(command, console);
    }
    return 1;
}

}  // namespace reg
