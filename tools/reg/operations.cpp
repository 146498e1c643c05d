/*
 * Carries out one parsed reg command against the device registry and turns the outcome into an
 * exit status. Execute sets the registry wait and hands the command to its operation, which checks
 * the target and asks before overwriting or deleting, unless forced. Keys travel as paths below
 * the root, and the recursive walks build each child's path and open it anew. Add and import write
 * inside a transaction that counts only once Commit succeeds, so an early return drops the work.
 * Failed and NotFound let a busy or denied registry speak before their own message.
 */
#include "tools/reg/operations.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>

#include "platform/linux/device.h"
#include "platform/linux/host_file.h"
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
constexpr std::string_view kRootValues = "HKEY_LOCAL_MACHINE itself holds no values: name a key below it";
// A .reg file larger than this is no registry of this device.
constexpr std::uintmax_t kMaxImportBytes = 64u << 20;
// Bounds what Confirm keeps of an answer, so input without a line end cannot grow the string
// without limit.
constexpr std::size_t kMaxAnswer = 64;

int Succeeded(const Console& console) {
    console.out << kDone << "\n";
    return 0;
}

// A registry that did not answer the last call is told as what it is, never as a missing
// key or a failed write.
std::optional<int> Unanswered(const Console& console) {
    // This looks at the last registry call only, so a caller must come here before it makes
    // another one.
    switch (platform::RegLastError()) {
        case platform::RegError::Busy:
            console.err << "ERROR: the registry is busy: another program has held it for more than "
                        << kRegistryWait.count() << " seconds.\n";
            return kRegistryBusyStatus;
        case platform::RegError::AccessDenied:
            console.err << "ERROR: permission denied: " << ToUtf8(platform::RegLocation()) << "\n";
            return kRegistryDeniedStatus;
        // Any other state leaves the wording to the caller, which knows what it was trying to do.
        default: return std::nullopt;
    }
}

// The message given is shown only when the registry did answer; otherwise the busy or denied text
// and its own status take its place.
int Failed(const Console& console, const std::string& message) {
    if (const auto status = Unanswered(console)) return *status;
    console.err << "ERROR: " << message << "\n";
    return 1;
}

// An empty result from a registry call may mean a missing key or one that could not be reached, so
// the second case is ruled out before the key is called missing.
int NotFound(const Console& console) {
    if (const auto status = Unanswered(console)) return *status;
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
    // Stays true unless a line end is read. After the end of the input or a full answer no Enter
    // has moved the cursor, so a line end is printed to keep later output off the question's line.
    bool ended = true;
    while (answer.size() < kMaxAnswer && console.in.get(c)) {
        if (c == '\n') {
            ended = false;
            break;
        }
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes above 0x7F can be in a plain char.
        answer += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (ended) console.out << "\n";
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front()))) answer.erase(0, 1);
    // By now case and outer blanks are gone: " YES\r" has become "yes". An empty answer matches
    // neither word and so is No.
    return answer == "y" || answer == "yes";
}

// The empty name is the key's default value.
std::string ShownName(std::u16string_view name) {
    return name.empty() ? "(Default)" : ToUtf8(name);
}

std::string ShownKey(std::u16string_view subkey) {
    return ToUtf8(FullName(subkey));
}

// The names of the key's subkeys in the order the device lists them.
std::vector<std::u16string> SortedSubkeys(const RegKey& key) {
    std::vector<std::u16string> names = platform::RegEnumKeys(key);
    std::sort(names.begin(), names.end(), ListedBefore);
    return names;
}

// --- query ----------------------------------------------------------------------------

void PrintLine(const Console& console, std::u16string_view name, platform::RegType type, const std::string& data) {
    console.out << "    " << ShownName(name) << "    " << ToUtf8(TypeName(type)) << "    " << data << "\n";
}

void PrintValue(const Console& console, std::u16string_view name, const platform::RegValue& value) {
    PrintLine(console, name, value.type, ToUtf8(ShowData(value)));
}

// The key's name, its values and a blank line; nothing for a key without values unless
// `named`, as every key below the queried one is in a query of the whole tree.
void PrintValues(const Console& console, const RegKey& key, const std::u16string& subkey, bool named) {
    const std::vector<std::u16string> names = platform::RegEnumValues(key);
    if (names.empty() && !named) return;
    console.out << ShownKey(subkey) << "\n";
    for (const std::u16string& name : names) {
        // A value that can no longer be read after the names were listed is left out, and the rest
        // are still shown.
        if (const auto value = platform::RegQueryValue(key, name)) PrintValue(console, name, *value);
    }
    console.out << "\n";
}

// Walks depth first, each key before its subkeys. `named` matters only for the key the walk starts
// from; the recursion passes true.
void PrintTree(const Console& console, const RegKey& key, const std::u16string& subkey, bool named) {
    PrintValues(console, key, subkey, named);
    for (const std::u16string& name : SortedSubkeys(key)) {
        const std::u16string path = ChildOf(subkey, name);
        // A subkey that does not open is passed over together with everything below it, and the
        // walk goes on with its sibling.
        if (const auto child = platform::RegOpenKey(path)) PrintTree(console, *child, path, true);
    }
}

// Goes one level deep: the key's own values, then the bare names of its direct subkeys without
// their values.
void PrintKey(const Console& console, const RegKey& key, const std::u16string& subkey) {
    PrintValues(console, key, subkey, false);
    for (const std::u16string& name : SortedSubkeys(key)) console.out << ShownKey(ChildOf(subkey, name)) << "\n";
}

// Every key from `subkey` down that holds the value, with it; how many did.
std::size_t PrintMatches(const Console& console, const RegKey& key, const std::u16string& subkey,
                         std::u16string_view name) {
    std::size_t found = 0;
    // A key adds at most one to the count, so the total is the number of keys that hold the name:
    // a match here and in two keys further down gives 3.
    if (const auto value = platform::RegQueryValue(key, name)) {
        console.out << ShownKey(subkey) << "\n";
        PrintValue(console, name, *value);
        console.out << "\n";
        ++found;
    }
    for (const std::u16string& child : SortedSubkeys(key)) {
        const std::u16string path = ChildOf(subkey, child);
        if (const auto opened = platform::RegOpenKey(path)) found += PrintMatches(console, *opened, path, name);
    }
    return found;
}

// Needs command.value to be set, which Query checks before it calls this.
int QueryValue(const Command& command, const Console& console, const RegKey& key) {
    const std::u16string& name = *command.value;
    const auto value = platform::RegQueryValue(key, name);
    // A key always has a default value to show, set or not.
    if (!value && !name.empty()) return NotFound(console);
    console.out << "\n" << ShownKey(command.key) << "\n";
    if (value) {
        PrintValue(console, name, *value);
    } else {
        // Only the default value gets this far without data; it is shown as a text value with a
        // placeholder.
        PrintLine(console, name, platform::RegType::Sz, "(value not set)");
    }
    console.out << "\n";
    return 0;
}

int Query(const Command& command, const Console& console) {
    const auto key = platform::RegOpenKey(command.key);
    if (!key) return NotFound(console);
    // Branches off before the blank line below, because QueryValue prints its own once it knows
    // there is something to show. A missing value thus leaves standard output empty.
    if (command.value && !command.recursive) return QueryValue(command, console, *key);
    console.out << "\n";
    if (!command.value) {
        if (command.recursive) {
            PrintTree(console, *key, command.key, false);
        } else {
            PrintKey(console, *key, command.key);
        }
        return 0;
    }
    // Reached only for a named value searched through the whole tree. Finding none is still a
    // success: it reports 0 matches and returns 0.
    const std::size_t found = PrintMatches(console, *key, command.key, *command.value);
    console.out << "End of search: " << found << " match(es) found.\n";
    return 0;
}

// --- add ------------------------------------------------------------------------------

bool ValueExists(const std::u16string& subkey, std::u16string_view name) {
    const auto key = platform::RegOpenKey(subkey);
    // A key that does not open counts as holding no value. Asking for the size tells whether the
    // value is there without fetching its data.
    return key && platform::RegQueryValueSize(*key, name).has_value();
}

// Every add writes a value: the one named, or the default value.
int Add(const Command& command, const Console& console) {
    // Needs command.value to be set, with the empty name standing for the default value.
    const std::u16string& name = *command.value;
    if (IsRoot(command.key)) return Failed(console, std::string(kRootValues));
    // The question comes before the transaction begins, so none is open while the user makes up
    // their mind. A value that does not exist yet is written without asking.
    if (ValueExists(command.key, name) && !command.force &&
        !Confirm(console, "Value " + ShownName(name) + " exists, overwrite")) {
        return Cancelled(console);
    }
    // A name that no .reg file can carry would make every later export of the key fail.
    if (auto fault = NameFault(command.key); fault || (fault = NameFault(name))) {
        return Failed(console, *fault + ", which no .reg file can carry");
    }
    // The key is made only together with its value.
    auto transaction = platform::RegBeginTransaction();
    if (!transaction) return Failed(console, "the registry cannot be written");
    const auto key = platform::RegCreateKey(command.key);
    // Returning here or below without Commit drops the transaction, and a newly made key with it.
    if (!key) return Failed(console, "the key " + ShownKey(command.key) + " could not be created");
    const auto data = DataFromText(command.type, command.data, command.separator);
    // The order matters: text that gives no data for the type stops before the write, and a failed
    // write stops before Commit. All three cases share one message.
    if (!data || !platform::RegSetValue(*key, name, command.type, *data) || !transaction->Commit()) {
        return Failed(console, "the value " + ShownName(name) + " could not be written");
    }
    return Succeeded(console);
}

// --- delete ---------------------------------------------------------------------------

int DeleteKey(const Command& command, const Console& console) {
    if (IsRoot(command.key)) return Failed(console, "the root key cannot be deleted");
    // Opened only to see that the key exists, so that the user is not asked about a key that is
    // not there.
    if (!platform::RegOpenKey(command.key)) return NotFound(console);
    if (!command.force && !Confirm(console, "Permanently delete the registry key " + ShownKey(command.key))) {
        return Cancelled(console);
    }
    // The key may have gone while the question stood open, so this can still end as not found.
    if (!platform::RegDeleteTree(command.key)) return NotFound(console);
    return Succeeded(console);
}

// Takes away the values only; the key itself and its subkeys stay.
int DeleteAllValues(const Command& command, const Console& console, const RegKey& key) {
    if (!command.force && !Confirm(console, "Delete all values under the registry key " + ShownKey(command.key))) {
        return Cancelled(console);
    }
    for (const std::u16string& name : platform::RegEnumValues(key)) platform::RegDeleteValue(key, name);
    return Succeeded(console);
}

int Delete(const Command& command, const Console& console) {
    // With neither a value name nor the request for all values, the key itself is the target. This
    // goes before the root check below because DeleteKey refuses the root with a message of its
    // own.
    if (!command.value && !command.allValues) return DeleteKey(command, console);
    if (IsRoot(command.key)) return Failed(console, std::string(kRootValues));
    const auto key = platform::RegOpenKey(command.key);
    if (!key) return NotFound(console);
    if (command.allValues) return DeleteAllValues(command, console, *key);
    // Looks for the value before asking, as DeleteKey does for a key.
    if (!platform::RegQueryValueSize(*key, *command.value)) return NotFound(console);
    if (!command.force && !Confirm(console, "Delete the registry value " + ShownName(*command.value))) {
        return Cancelled(console);
    }
    if (!platform::RegDeleteValue(*key, *command.value)) return NotFound(console);
    return Succeeded(console);
}

// --- export ---------------------------------------------------------------------------

// The key and every key below it, parents before their subkeys, subkeys as the device lists them.
void Collect(const RegKey& key, const std::u16string& subkey, std::vector<FileSection>& sections) {
    // Starts as a section that creates its key, not one that removes it. It is kept even if no
    // values follow, so that empty keys reach the file too.
    FileSection section{subkey, false, {}};
    for (const std::u16string& name : platform::RegEnumValues(key)) {
        if (auto value = platform::RegQueryValue(key, name)) section.values.push_back({name, std::move(value)});
    }
    // Must come before the recursion, which appends to the same list: this puts a parent ahead of
    // its subkeys. The section is moved from here and must not be used afterwards.
    sections.push_back(std::move(section));
    for (const std::u16string& name : SortedSubkeys(key)) {
        const std::u16string path = ChildOf(subkey, name);
        if (const auto child = platform::RegOpenKey(path)) Collect(*child, path, sections);
    }
}

int Export(const Command& command, const Console& console) {
    const auto key = platform::RegOpenKey(command.key);
    if (!key) return NotFound(console);
    std::vector<FileSection> sections;
    Collect(*key, command.key, sections);
    // The whole file is built in memory before the target is looked at, so a key or value that
    // cannot be written down leaves an existing file as it was.
    const auto exported = FormatRegFile(sections);
    if (const auto* error = std::get_if<ExportError>(&exported)) return Failed(console, error->message);
    const ExportedFile& text = std::get<ExportedFile>(exported);
    const fs::path file(ToUtf8(command.file));
    std::error_code ignored;
    // When the check itself fails, exists gives false and no question is asked; a path that cannot
    // be written is then reported by ReplaceFile.
    if (fs::exists(file, ignored) && !command.force &&
        !Confirm(console, "File " + file.string() + " already exists. Overwrite")) {
        return Cancelled(console);
    }
    if (const auto problem = platform::linux_host::ReplaceFile(file, text.bytes)) {
        return Failed(console, "cannot write " + file.string() + ": " + *problem);
    }
    // Notes go to the error stream once the file is in place, and they do not change the status.
    for (const std::string& note : text.notes) console.err << "WARNING: " << note << "\n";
    return Succeeded(console);
}

// --- import ---------------------------------------------------------------------------

std::optional<std::string> ReadWhole(const fs::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::strerror(errno);
    char buffer[65536];
    // A short last read sets the stream's fail state yet still delivers bytes, so gcount must be
    // looked at too. A file of 70000 bytes comes as 65536, then 4464 with the read failed, then 0,
    // which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Checked after each block, so an oversized file is given up at most one buffer past the
        // limit. A file of exactly 64 MiB passes.
        if (bytes.size() > kMaxImportBytes) return "the file is larger than 64 MiB";
    }
    // Tells a real read error from the plain end of the file, which also stops the loop.
    if (in.bad()) return std::strerror(errno);
    return std::nullopt;
}

bool Apply(const FileSection& section) {
    if (section.remove) {
        platform::RegDeleteTree(section.key);  // a key that is not there is deleted already
        return true;
    }
    // Runs even for a section without values, so a bare [key] line creates its key.
    const auto key = platform::RegCreateKey(section.key);
    if (!key) return false;
    for (const FileValue& value : section.values) {
        // No value here stands for a "name"=- line. Deleting a name that the key does not hold
        // does not fail the section.
        if (!value.value) {
            platform::RegDeleteValue(*key, value.name);
        } else if (!platform::RegSetValue(*key, value.name, value.value->type, value.value->data)) {
            return false;
        }
    }
    return true;
}

int Import(const Command& command, const Console& console) {
    const fs::path file(ToUtf8(command.file));
    std::string bytes;
    if (const auto problem = ReadWhole(file, bytes)) {
        return Failed(console, "cannot read " + file.string() + ": " + *problem);
    }
    // Parsing finishes before the transaction begins, so a fault on the last line is found before
    // the first write.
    const auto parsed = ParseRegFile(bytes);
    if (const auto* error = std::get_if<FileError>(&parsed)) {
        return Failed(console, file.string() + ":" + std::to_string(error->line) + ": " + error->message +
                                   "; nothing was imported");
    }
    // One transaction: all of the file or, whatever happens on the way, nothing of it.
    auto transaction = platform::RegBeginTransaction();
    if (!transaction) return Failed(console, "the registry cannot be written; nothing was imported");
    // Sections apply in the order of the file, which carries meaning: [-HKLM\A] followed by
    // [HKLM\A] empties the key and fills it afresh, while the reverse order leaves it deleted.
    for (const FileSection& section : std::get<std::vector<FileSection>>(parsed)) {
        // The return leaves the loop without Commit, so the sections already applied are dropped
        // too.
        if (!Apply(section)) {
            return Failed(console, "the key " + ShownKey(section.key) + " could not be written; nothing was imported");
        }
    }
    if (!transaction->Commit()) return Failed(console, "the registry cannot be written; nothing was imported");
    return Succeeded(console);
}

}  // namespace

int Execute(const Command& command, const Console& console) {
    // Must come before the first registry call, as the operations rely on it for how long a busy
    // registry is waited for. The busy message quotes the same constant.
    platform::RegSetWait(kRegistryWait);
    switch (command.operation) {
        case Operation::Query: return Query(command, console);
        case Operation::Add: return Add(command, console);
        case Operation::Delete: return Delete(command, console);
        case Operation::Export: return Export(command, console);
        case Operation::Import: return Import(command, console);
    }
    // Reached only by a value outside the five operations. The switch has no default, so compilers
    // can warn when a new operation is not handled.
    return 1;
}

}  // namespace reg
