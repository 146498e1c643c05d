/*
 * Finds the programs behind the desktop's application entries and gives their executable names.
 * DesktopApplications reads the environment, ApplicationFolders turns it into folders, and
 * DesktopApplicationNames walks them. Each entry file then goes through a chain: ApplicationExec
 * takes the Exec value, ExecProgram its program word, and ResolveProgram the real executable. A
 * step that yields nothing drops that entry and the walk goes on. Escapes of the file are undone
 * before the quoting of the Exec value, as two separate layers.
 */
#include "platform/linux/desktop_entries.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/file.h"
#include "platform/linux/device.h"
#include "platform/linux/procfs.h"

namespace platform::linux_host {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEntryGroup = "[Desktop Entry]";
constexpr std::string_view kDefaultDataDirs = "/usr/local/share:/usr/share";
constexpr std::string_view kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";
// An entry file is a few lines; one much longer is no entry to read whole.
constexpr std::uintmax_t kMaxEntryFile = 1 << 20;
// The options of env that take the next word as their argument.
constexpr std::array<std::string_view, 6> kEnvOptionsWithArgument = {"-u", "--unset", "-C", "--chdir", "-S",
                                                                     "--split-string"};

// Empty parts are dropped, so "/a::/b" split at ':' gives "/a" and "/b". The parts are views into
// `text`, whose characters must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const auto end = std::min(text.find(separator), text.size());
        if (end > 0) parts.push_back(text.substr(0, end));
        // The last part has no separator after it; the bound keeps the step from passing the end
        // of the text.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return parts;
}

// Carriage returns count as blanks, which lets entry files with CRLF line ends read like the
// others.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string Unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and stays as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            default: out.push_back('\\'), out.push_back(value[i]);  // left for the Exec quoting
        }
    }
    return out;
}

constexpr std::string_view kQuotedEscapes = "\"`$\\";

// The words of an Exec value: blank-separated, a double-quoted part taken as it stands but
// for a backslash before one of " ` $ \.
std::vector<std::string> ExecWords(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: "" in quotes sets it without adding a
    // character, so an empty word is still pushed.
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size() && kQuotedEscapes.find(exec[i + 1]) != std::string_view::npos) {
                word.push_back(exec[++i]);
            } else if (c == '"') {
                quoted = false;
            } else {
                word.push_back(c);
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
        } else {
            // A quote may open in the middle of a word, and the quoted part then joins what came
            // before: a"b c" is the one word ab c. A quote left open runs to the end of the value.
            quoted = c == '"';
            if (!quoted) word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

// Two percent signs stand for a literal one, so that word is kept. Only a word that is a code and
// nothing else matches.
bool IsFieldCode(std::string_view word) { return word.size() == 2 && word[0] == '%' && word[1] != '%'; }

// Past "env", its NAME=value settings and its options, at the program it runs.
std::size_t PastEnv(const std::vector<std::string>& words, std::size_t at) {
    // For the words /usr/bin/env -u DISPLAY -i A=1 -- app, the index goes from 1 to 3 past -u and
    // its argument, to 4 past -i, to 5 past A=1, and "--" returns 6, the place of app. The result
    // can lie beyond the last word, when env runs nothing or an option lacks its argument, so the
    // caller must check it.
    if (at >= words.size() || BaseName(words[at]) != "env") return at;
    ++at;
    while (at < words.size()) {
        const std::string& word = words[at];
        if (word == "--") return at + 1;
        if (word.starts_with('-')) {
            const bool takesArgument = std::ranges::find(kEnvOptionsWithArgument, word) !=
                                       kEnvOptionsWithArgument.end();
            at += takesArgument ? 2 : 1;
        } else if (word.find('=') != std::string::npos) {
            ++at;
        } else {
            break;
        }
    }
    return at;
}

bool IsExecutableFile(const fs::path& path) {
    std::error_code error;
    // Folders carry the execute permission too, hence the test for a regular file before the one
    // for access.
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> ReadEntryFile(const fs::path& path) {
    std::error_code error;
    // The size is asked for before the file is opened, so a file above the limit is skipped
    // without reading any of it.
    const auto size = fs::file_size(path, error);
    if (error || size > kMaxEntryFile) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A variable set to nothing reads as unset and gives the fallback.
std::string Variable(const char* name, std::string_view fallback = {}) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0' ? std::string(fallback) : std::string(value);
}

}  // namespace

std::vector<fs::path> ApplicationFolders(std::string_view dataHome, std::string_view home, std::string_view dataDirs) {
    std::vector<fs::path> folders;
    fs::path data(dataHome);
    // With neither an absolute data folder nor a home there is no user folder, and the list starts
    // with the folders of `dataDirs`.
    if (!data.is_absolute() && !home.empty()) data = fs::path(home) / ".local" / "share";
    if (data.is_absolute()) folders.push_back(data / "applications");
    for (const auto folder : Split(dataDirs.empty() ? kDefaultDataDirs : dataDirs, ':')) {
        if (fs::path(folder).is_absolute()) folders.push_back(fs::path(folder) / "applications");
    }
    return folders;
}

// Lines before the entry group and in other groups are passed over. An entry without a Type line
// is accepted. A wrong Type or a true Hidden rejects the entry even after its Exec line was read,
// which is why the value is returned only once the group is over.
std::optional<std::string> ApplicationExec(std::string_view fileText) {
    bool inEntry = false;
    std::optional<std::string> exec;
    for (const auto rawLine : Split(fileText, '\n')) {
        const auto line = Trimmed(rawLine);
        if (line.starts_with('[')) {
            if (inEntry) break;  // the group is over
            inEntry = line == kEntryGroup;
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntry || line.starts_with('#') || equals == std::string_view::npos) continue;
        const auto key = Trimmed(line.substr(0, equals));
        const auto value = Trimmed(line.substr(equals + 1));
        if (key == "Type" && value != "Application") return std::nullopt;
        if (key == "Hidden" && value == "true") return std::nullopt;
        // The key must match exactly, so Exec[de] does not count; of several Exec lines the last
        // one wins.
        if (key == "Exec") exec = Unescaped(value);
    }
    return exec;
}

std::optional<std::string> ExecProgram(std::string_view exec) {
    std::vector<std::string> words = ExecWords(exec);
    // Field codes go first, so that one standing before the program, as in "%k editor", does not
    // pass for it.
    std::erase_if(words, [](const std::string& word) { return IsFieldCode(word); });
    const std::size_t at = PastEnv(words, 0);
    if (at >= words.size() || words[at].empty()) return std::nullopt;
    return words[at];
}

std::optional<fs::path> ResolveProgram(std::string_view program, std::string_view searchPath) {
    std::optional<fs::path> found;
    if (program.find('/') != std::string_view::npos) {
        // A relative path with a slash has no known folder to start from and is refused, without a
        // look at the search path.
        if (fs::path(program).is_absolute() && IsExecutableFile(program)) found = fs::path(program);
    } else {
        for (const auto folder : Split(searchPath, ':')) {
            const fs::path candidate = fs::path(folder) / program;
            if (candidate.is_absolute() && IsExecutableFile(candidate)) {
                found = candidate;
                break;
            }
        }
    }
    if (!found) return std::nullopt;
    std::error_code error;
    // The process table shows a program by the file that its links lead to, so a link's own name
    // would not match there.
    auto resolved = fs::canonical(*found, error);
    if (error) return std::nullopt;
    return resolved;
}

std::vector<std::string> DesktopApplicationNames(const std::vector<fs::path>& folders, std::string_view searchPath) {
    std::vector<std::string> names;
    for (const fs::path& folder : folders) {
        std::error_code error;
        fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
        // A folder that is missing sets the error at once and the loop does not start. An error
        // while stepping ends the walk of this folder only, and the names found so far stay.
        for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
            if (entries->path().extension() != ".desktop") continue;
            const auto text = ReadEntryFile(entries->path());
            const auto exec = text ? ApplicationExec(*text) : std::nullopt;
            const auto program = exec ? ExecProgram(*exec) : std::nullopt;
            const auto executable = program ? ResolveProgram(*program, searchPath) : std::nullopt;
            if (!executable) continue;
            std::string name = executable->filename().string();
            // Several entries may start one program, for instance through different links; its
            // name goes in once, at the place of the first.
            if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
        }
    }
    return names;
}

}  // namespace platform::linux_host

namespace platform {

std::vector<std::u16string> DesktopApplications() {
    std::vector<std::u16string> names;
    // The first call of OwnDevice in the process may make the user's device, or end the program
    // when there is none to use.
    if (linux_host::OwnDevice().kind != linux_host::DeviceKind::PerUser) return names;
    using linux_host::Variable;
    std::string home = Variable("HOME");
    if (home.empty()) home = linux_host::UserHome();
    const auto folders =
        linux_host::ApplicationFolders(Variable("XDG_DATA_HOME"), home, Variable("XDG_DATA_DIRS"));
    const std::string searchPath = Variable("PATH", linux_host::kDefaultSearchPath);
    for (const auto& name : linux_host::DesktopApplicationNames(folders, searchPath)) {
        names.push_back(linux_host::FromUtf8(name));
    }
    return names;
}

}  // namespace platform
