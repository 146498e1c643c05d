// The two release tools as the service runs them: installed in a device, started without
// a display, each ending by itself with exit code 0. The squeeze runs on a 256 MiB device
// so that it never squeezes the machine that runs the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using vorlane_test::ReadFile;
using vorlane_test::RunShell;
using vorlane_test::TempDevice;

constexpr long kDeviceKb = 256 * 1024;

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
    // Without a display the box goes to standard error; a blank in the pattern stands for
    // any line breaks and blanks between the report's lines.
    long before = 0;
    long after = 0;
    long released = 0;
    int end = 0;
    std::sscanf(run.err.c_str(),
                "Kestrine Hibernate 1.30: %ld KB free (before) %ld KB free (after) "
                "_____________________ %ld KB released More Software: https://vorlane.example/%n",
                &before, &after, &released, &end);
    ASSERT_GT(end, 0) << run.err;
    EXPECT_EQ(run.err.substr(static_cast<std::size_t>(end)), "\n");
    EXPECT_GT(before, 0);
    EXPECT_LE(before, kDeviceKb);
    EXPECT_GT(after, 0);
    EXPECT_LE(after, kDeviceKb);
    EXPECT_LE(std::abs(released - (after - before)), 1);
}

struct CommandLine {
    const char* name;
    const char* text;
};

class HibernateProgram : public ::testing::TestWithParam<CommandLine> {};

TEST_P(HibernateProgram, PagesOutSilentlyAndEndsWithZero) {
    TempDevice device;
    device.InstallProgram("Hibernate.exe");

    const ToolRun run = RunTool(device, "Hibernate.exe", GetParam().text);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// A command line changes nothing.
INSTANTIATE_TEST_SUITE_P(CommandLines, HibernateProgram,
                         ::testing::Values(CommandLine{"None", ""}, CommandLine{"Words", "/now extra words"}),
                         [](const auto& line) { return std::string(line.param.name); });

}  // namespace
