// One temporary device root for every test in this binary. The platform reads
// VORLANE_DEVICE_ROOT once, at its first use, so all tests must share the same root; it is
// named before the first test runs and removed after the last.
#include "platform/linux/device.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

class DeviceRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_.emplace("vorlane-test");
        std::filesystem::create_directory(root_->Path() / "Windows");
        ASSERT_EQ(::setenv("VORLANE_DEVICE_ROOT", root_->Path().c_str(), 1), 0);
        ASSERT_EQ(platform::linux_host::DeviceRoot(), root_->Path());
    }

    void TearDown() override { root_.reset(); }

private:
    std::optional<vorlane_test::TempFolder> root_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new DeviceRootEnvironment);

}  // namespace
