// The applications that the desktop lists: its application entries (".desktop" files) in
// the data folders of the desktop's base directory rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_host {

// $XDG_DATA_HOME/applications (an unset or relative XDG_DATA_HOME reads as
// <home>/.local/share), then <folder>/applications for each folder of $XDG_DATA_DIRS (unset
// or empty: /usr/local/share:/usr/share), in that order.
std::vector<std::filesystem::path> ApplicationFolders(std::string_view dataHome, std::string_view home,
                                                      std::string_view dataDirs);

// The Exec value of an entry file's "Desktop Entry" group, with the file's escapes (\s, \n,
// \t, \r, \\) undone; none for an entry that is no application, is hidden (deleted), or
// starts nothing.
std::optional<std::string> ApplicationExec(std::string_view fileText);

// The program word of an Exec value: its first word with the quoting undone and field
// codes (%f, %U, ...) dropped, past an "env" with its settings and options; none when there
// is none.
std::optional<std::string> ExecProgram(std::string_view exec);

// The executable that a program word names, its links resolved: an absolute path, or a bare
// name looked for in the folders of `searchPath`; none when there is no such executable.
std::optional<std::filesystem::path> ResolveProgram(std::string_view program, std::string_view searchPath);

// The file names of the executables of every application entry below the folders, to any
// depth, each once, in the order found.
std::vector<std::string> DesktopApplicationNames(const std::vector<std::filesystem::path>& folders,
                                                 std::string_view searchPath);

}  // namespace platform::linux_host
