#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/device.h"
#include "platform/text_rules_test.h"

namespace text_rules_test {

// The tests of this binary share one device root, which outlives each test.
void ResetDevice() {}

void AddFile(std::u16string_view devicePath) {
    const auto path = platform::linux_host::HostPath(devicePath);
    ASSERT_TRUE(path);
    std::filesystem::create_directories(path->parent_path());
    ASSERT_TRUE(std::ofstream(*path).good());
}

}  // namespace text_rules_test
