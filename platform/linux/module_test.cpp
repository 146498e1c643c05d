/*
 * Checks the device path that GetModuleFileName builds from where the running executable lies.
 * Since that depends on the process's own file, the installed cases start the program from another
 * place and have the child leave its answer in a text file. The parent waits for the child to end,
 * then compares the file's bytes with the expected path.
 */
#include "platform/module.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/device.h"
#include "platform/linux/test_programs.h"
#include "platform/process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace vorlane_linux_test;

TEST(ModuleTest, ProgramOutsideTheDeviceIsNamedByItsFileAtTheRoot) {
    const auto self = fs::read_symlink("/proc/self/exe").filename();
    // The binary lies outside the device root and no link in Windows leads to it, so only its file
    // name remains: /build/some_test becomes \some_test.
    EXPECT_EQ(platform::GetModuleFileName(), u"\\" + platform::linux_host::FromUtf8(self.native()));
}

struct InstalledCase {
    // Names both the test and its output file, so it must be unique and use only characters that
    // gtest accepts in test names.
    const char* label;
    fs::path relative;  // below <device>/Windows
    std::string expected;
};

void PrintTo(const InstalledCase& test, std::ostream* out) { *out << test.label; }

class InstalledModuleTest : public ::testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledModuleTest, ProgramInTheDeviceIsNamedByItsDevicePath) {
    const fs::path out = platform::linux_host::DeviceRoot() / (std::string(GetParam().label) + ".txt");
    {
        // Set before the start, because CreateProcess gives the child no arguments, only this
        // process's environment.
        const ChildMode mode("module-name:" + out.string());
        auto created = platform::CreateProcess(InstallSelf(GetParam().relative));
        ASSERT_TRUE(created);
        // The wait yields no exit status; a child that failed shows up below as a missing or wrong
        // name.
        platform::WaitForSingleObject(created->hProcess);
    }
    std::ifstream in(out);
    const std::string name((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(name, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Places, InstalledModuleTest,
    ::testing::Values(InstalledCase{"windows", "Module.exe", "\\Windows\\Module.exe"},
                      InstalledCase{"subfolder", fs::path("Sub") / "Tool.exe", "\\Windows\\Sub\\Tool.exe"},
                      InstalledCase{"cyrillic", "\xd0\xaf.exe", "\\Windows\\\xd0\xaf.exe"}),
    [](const auto& test) { return std::string(test.param.label); });

// An installed program (a folder not named Windows) is on the user's own device, which its
// start makes with a link to it in Windows: the program is named by that link. A program
// that the device has no link for is named by its file at the root.
TEST(ModuleTest, InstalledProgramIsNamedByItsLinkInTheUsersDevice) {
    const vorlane_test::TempFolder folder("vorlane-package");
    const fs::path& scratch = folder.Path();
    const fs::path installed = scratch / "usr" / "lib" / "vorlane";
    fs::create_directories(installed);
    using Named = std::pair<std::string, std::string>;
    for (const auto& [program, expected] : {Named{"VorlaneCfg.exe", "\\Windows\\VorlaneCfg.exe"},
                                            Named{"Other.exe", "\\Other.exe"}}) {
        SCOPED_TRACE(program);
        // A real copy, not a link: /proc/self/exe resolves links, so a linked program would report
        // the test binary's path.
        fs::copy_file("/proc/self/exe", installed / program);
        const fs::path out = scratch / (program + ".txt");
        const ChildMode mode("module-name:" + out.string());
        // Inherited values of both variables are left out below, so that they cannot lead the
        // child to a device outside the scratch folder.
        std::vector<std::string> variables{"XDG_DATA_HOME=" + (scratch / "data").string()};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable = *entry;
            if (!variable.starts_with("VORLANE_DEVICE_ROOT=") && !variable.starts_with("XDG_DATA_HOME=")) {
                variables.emplace_back(variable);
            }
        }
        std::vector<char*> envp;
        // These pointers reach into the strings of `variables`, which must not change until the
        // spawn is done.
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string path = (installed / program).string();
        char* argv[] = {path.data(), nullptr};
        pid_t pid = 0;
        // Spawned directly because CreateProcess would pass on this process's environment
        // unchanged.
        ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
        std::ifstream in(out);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
    }
    EXPECT_TRUE(fs::is_symlink(scratch / "data" / "vorlane" / "Windows" / "VorlaneCfg.exe"));
}

}  // namespace
