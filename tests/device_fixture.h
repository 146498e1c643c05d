// A fresh device root in a temporary folder, with the built programs copied into its
// Windows folder, for tests that run the real programs.
#pragma once

#include <spawn.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace vorlane_test {

// The service's settings key, as reg.exe spells it.
inline const std::string kVorlaneKey = "HKLM\\SOFTWARE\\Apps\\Vorlane\\";

class TempDevice {
public:
    TempDevice();

    const std::filesystem::path& root() const { return root_.Path(); }
    std::filesystem::path windows() const { return root() / "Windows"; }

    // Copies <build>/Windows/<name> into this device's Windows folder.
    void InstallProgram(const std::string& name) const;
    // The build's translation catalogues, in "translations" beside the programs; none when
    // the build has none.
    void InstallCatalogues() const;

    // Writes an executable shell script as <device>/Windows/<name>.
    void InstallScript(const std::string& name, const std::string& body) const;

    // Installs Vorlane.exe and reg.exe and gives the registry the service's four keys.
    void InstallService() const;

    // The command line, for /bin/sh, that runs this device's reg.exe on this device.
    std::string RegCommand() const;

    // Runs this device's reg.exe with `arguments`, its output dropped; its exit status.
    int Reg(const std::string& arguments) const;

private:
    TempFolder root_{"vorlane-device"};
};

// A program started by a test; killed and reaped when the object goes, if still running.
class Child {
public:
    // Starts `path` with `args` in the test's environment without VORLANE_DEVICE_ROOT,
    // plus `env` ("NAME=value" entries); standard error goes to `stderrFile` when given.
    Child(const std::filesystem::path& path, const std::vector<std::string>& args = {},
          const std::vector<std::string>& env = {}, const std::filesystem::path& stderrFile = {});
    // Without arguments, standard error this process's descriptor `stderrFd`, or closed
    // when it is negative.
    Child(const std::filesystem::path& path, int stderrFd, const std::vector<std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return pid_; }
    // The wait status once the program has ended within `seconds`; none when it has not.
    std::optional<int> WaitFor(double seconds);
    void Kill();

private:
    void Start(const std::filesystem::path& path, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::function<void(posix_spawn_file_actions_t&)>& standardError);

    int pid_ = -1;
    std::optional<int> status_;
};

// Polls `done` every 20 ms for at most `seconds`; true as soon as it holds.
bool WaitUntil(double seconds, const std::function<bool()>& done);

// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// `text` as one word of a /bin/sh command line, whatever it holds.
std::string ShellQuoted(const std::string& text);

// The build tree's own device folder, where the programs are built.
std::filesystem::path BuildPrograms();

// Runs a command line with /bin/sh and returns its exit status (-1 when it did not exit).
int RunShell(const std::string& command);

}  // namespace vorlane_test
