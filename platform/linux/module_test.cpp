#include "platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/linux/device.h"
#include "platform/linux/test_programs.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using namespace vorlane_linux_test;

TEST(ModuleTest, ProgramOutsideTheDeviceIsNamedByItsFileAtTheRoot) {
    const auto self = fs::read_symlink("/proc/self/exe").filename();
    EXPECT_EQ(platform::GetModuleFileName(), u"\\" + platform::linux_host::FromUtf8(self.native()));
}

struct InstalledCase {
    const char* label;
    fs::path relative;  // below <device>/Windows
    std::string expected;
};

void PrintTo(const InstalledCase& test, std::ostream* out) { *out << test.label; }

class InstalledModuleTest : public ::testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledModuleTest, ProgramInTheDeviceIsNamedByItsDevicePath) {
    const fs::path out = platform::linux_host::DeviceRoot() / (std::string(GetParam().label) + ".txt");
    {
        const ChildMode mode("module-name:" + out.string());
        auto created = platform::CreateProcess(InstallSelf(GetParam().relative));
        ASSERT_TRUE(created);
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

}  // namespace
