// The two release tools as the service runs them: installed in a device, started without
// a display, each ending by itself with exit code 0. The squeeze runs on a 256 MiB device
// so that it never squeezes the machine that runs the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using vorlane_test::RunShell;
using vorlane_test::TempDevice;

constexpr long kDeviceKb = 256 * 1024;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long HostAvailableKb() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        long value = 0;
        meminfo >> value;
        if (key == "MemAvailable:") return value;
    }
    return 0;
}

struct ToolRun {
    int status;
    std::string err;
};

// Runs an installed program with no display and the device bound; `timeout` turns a hang
// into exit status 124.
ToolRun RunTool(const TempDevice& device, const std::string& program, const std::string& arguments = "") {
    const fs::path err = device.root() / "stderr";
    const std::string command = "env -u DISPLAY VORLANE_DEVICE_MEMORY=256M timeout 60 '" +
                                (device.windows() / program).string() + "' " + arguments + " 2>'" +
                                err.string() + "'";
    const int status = RunShell(command);
    return {status, ReadFile(err)};
}

TEST(DrowselProgram, SqueezesTheBoundedDeviceAndEndsWithZero) {
    TempDevice device;
    device.InstallProgram("Drowsel.exe");

    const ToolRun run = RunTool(device, "Drowsel.exe");

    EXPECT_EQ(run.status, 0);
    // On the bounded device only the grants move its figures, so the fifth probe is
    // refused and the report comes, unless the machine itself is short of memory.
    if (run.err.empty()) {
        EXPECT_LT(HostAvailableKb(), 4 * kDeviceKb) << "no report on a machine with memory to spare";
        return;
    }
    // Without a display the box is one line on standard error, its line breaks as spaces.
    const std::regex report(
        "Kestrine Hibernate 1\\.30: (-?\\d+) KB free \\(before\\)\\s+(-?\\d+) KB free \\(after\\)\\s+"
        "_{21}\\s+(-?\\d+) KB released\\s+More Software:\\s+https://vorlane\\.example/\n");
    std::smatch figures;
    ASSERT_TRUE(std::regex_match(run.err, figures, report)) << run.err;
    const long before = std::stol(figures[1]);
    const long after = std::stol(figures[2]);
    const long released = std::stol(figures[3]);
    EXPECT_GT(before, 0);
    EXPECT_LE(before, kDeviceKb);
    EXPECT_GT(after, 0);
    EXPECT_LE(after, kDeviceKb);
    EXPECT_LE(std::abs(released - (after - before)), 1);
}

class HibernateProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(HibernateProgram, PagesOutSilentlyAndEndsWithZero) {
    TempDevice device;
    device.InstallProgram("Hibernate.exe");

    const ToolRun run = RunTool(device, "Hibernate.exe", GetParam());

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// A command line changes nothing.
INSTANTIATE_TEST_SUITE_P(CommandLines, HibernateProgram, ::testing::Values("", "/now extra words"));

}  // namespace
