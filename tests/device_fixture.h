// A fresh device root in a temporary folder, with the built programs copied into its
// Windows folder, for tests that run the real programs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlane_test {

class TempDevice {
public:
    TempDevice();
    ~TempDevice();
    TempDevice(const TempDevice&) = delete;
    TempDevice& operator=(const TempDevice&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path windows() const { return root_ / "Windows"; }

    // Copies <build>/Windows/<name> into this device's Windows folder.
    void InstallProgram(const std::string& name) const;

    // Writes an executable shell script as <device>/Windows/<name>.
    void InstallScript(const std::string& name, const std::string& body) const;

private:
    std::filesystem::path root_;
};

// The build tree's own device folder, where the programs are built.
std::filesystem::path BuildPrograms();

// Runs a command line with /bin/sh and returns its exit status (-1 when it did not exit).
int RunShell(const std::string& command);

}  // namespace vorlane_test
