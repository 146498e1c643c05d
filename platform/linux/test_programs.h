// Real programs for the Linux platform tests. A copy of this test binary, installed into
// the device under any file name, runs a small child mode instead of the tests when it is
// started while a ChildMode is alive.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vorlane_linux_test {

// Copies this test binary to <device>/Windows/<relative> (the bytes of `relative` are the
// host's) and returns the device path of the copy.
std::u16string InstallSelf(const std::filesystem::path& relative);

// Copies a host program (/bin/true) to <device>/Windows/<relative>; returns its device path.
std::u16string InstallProgram(const std::filesystem::path& host, const std::filesystem::path& relative);

// The mode of a copy that waits to be killed.
std::string IdleMode();
std::string NobodyIdleMode();

// While alive, copies of this binary that are started run `mode` (the mode of an outer
// ChildMode comes back when it ends):
//   IdleMode()                    wait until killed (or this process ends, or a minute)
//   "module-name:<file>"          write GetModuleFileName() as UTF-8 into <file> and exit
//   "name-as-nobody:<pid>:<file>" as user nobody, write the listed name of <pid> into <file>
//   NobodyIdleMode()              as user nobody, wait as IdleMode() does
//   "close-as-nobody:<name>:<file>" as user nobody, CloseIfBackground(<name>) on a snapshot
//                                 of its own; write "1" into <file> when it returned true

class ChildMode {
public:
    explicit ChildMode(const std::string& mode);
    ~ChildMode();
    ChildMode(const ChildMode&) = delete;
    ChildMode& operator=(const ChildMode&) = delete;

private:
    std::optional<std::string> previous_;
};

// The state letter of /proc/<pid>/stat; none when no process has the id.
std::optional<char> ProcessState(pid_t pid);

// Waits (up to a few seconds) until no process, not even a zombie, has the id.
bool WaitUntilGone(pid_t pid);

// Waits (up to a few seconds) until the process has ended and is a zombie.
bool WaitUntilZombie(pid_t pid);

}  // namespace vorlane_linux_test
