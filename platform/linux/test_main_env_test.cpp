// One temporary device root for every test in this binary. The platform reads
// VORLANE_DEVICE_ROOT once, at its first use, so all tests must share the same root; it is
// named before the first test runs and removed after the last.
#include "platform/linux/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class DeviceRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string name = (std::filesystem::temp_directory_path() / "vorlane-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        root_ = name;
        std::filesystem::create_directory(root_ / "Windows");
        ASSERT_EQ(::setenv("VORLANE_DEVICE_ROOT", name.c_str(), 1), 0);
        ASSERT_EQ(platform::linux_host::DeviceRoot(), root_);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new DeviceRootEnvironment);

}  // namespace
