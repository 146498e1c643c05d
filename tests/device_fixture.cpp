#include "tests/device_fixture.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace vorlane_test {

namespace fs = std::filesystem;

TempDevice::TempDevice() {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("vorlane-device-" + std::to_string(random()));
    fs::create_directories(windows());
}

TempDevice::~TempDevice() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void TempDevice::InstallProgram(const std::string& name) const {
    fs::copy_file(BuildPrograms() / name, windows() / name, fs::copy_options::overwrite_existing);
}

void TempDevice::InstallScript(const std::string& name, const std::string& body) const {
    const fs::path path = windows() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

fs::path BuildPrograms() {
    return fs::path(VORLANE_BUILD_DEVICE) / "Windows";
}

int RunShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vorlane_test
