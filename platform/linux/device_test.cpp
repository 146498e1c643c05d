// How a program finds its device: from VORLANE_DEVICE_ROOT, from its own folder, or as an
// installed program, the user's own device.
#include "platform/linux/device.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::linux_host::DeviceClues;
using platform::linux_host::DeviceKind;

// One row of the table: the clues go in as plain values, and nothing is created on disk for them,
// so the expected place has to follow from the clues.
struct LocateCase {
    const char* label;
    DeviceClues clues;
    std::optional<fs::path> root;  // none: no device
    // Rows that expect no device leave this out, since the test returns before it compares the
    // kind.
    DeviceKind kind = DeviceKind::OwnRoot;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LocateCase; without it a failure would print the struct's raw bytes.
void PrintTo(const LocateCase& test, std::ostream* out) { *out << test.label; }

class LocateDeviceTest : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateDeviceTest, FindsTheDeviceThatTheProgramIsOn) {
    const LocateCase& c = GetParam();
    const auto place = platform::linux_host::LocateDevice(c.clues);
    // This must be an ASSERT: when only one side holds a value, going on could dereference an
    // empty optional below.
    ASSERT_EQ(place.has_value(), c.root.has_value());
    if (!place) return;
    // Paths compare element by element, and a trailing slash counts as an empty last element, so a
    // named "/srv/dev/" passes only if it comes back as "/srv/dev".
    EXPECT_EQ(place->root, *c.root);
    EXPECT_EQ(place->kind, c.kind);
}

const fs::path kInstalled = "/usr/lib/vorlane/VorlaneCfg.exe";
// With this folder the named root "dev/../other" becomes /home/u/projects/other, while the
// relative data home "data" is not joined to it but passed over for ~/.local/share.
const fs::path kWorking = "/home/u/projects";

// The braces fill DeviceClues by position, and its first three fields are all strings, so
// reordering them would still compile but shift the values. Labels become test names and must be
// unique, with letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Clues, LocateDeviceTest,
    ::testing::Values(
        LocateCase{"DeviceRootInstall", {"", "", "/home/u", "/opt/dev/Windows/VorlaneCfg.exe", "/"},
                   "/opt/dev", DeviceKind::OwnRoot},
        LocateCase{"DeviceRootInstallOfAnyCase", {"", "/data", "/home/u", "/opt/dev/WINDOWS/Vorlane.exe", "/"},
                   "/opt/dev", DeviceKind::OwnRoot},
        LocateCase{"InstalledWithDataHome", {"", "/data/u", "/home/u", kInstalled, "/"}, "/data/u/vorlane",
                   DeviceKind::PerUser},
        LocateCase{"InstalledWithoutDataHome", {"", "", "/home/u", kInstalled, "/"},
                   "/home/u/.local/share/vorlane", DeviceKind::PerUser},
        LocateCase{"InstalledWithARelativeDataHome", {"", "data", "/home/u", kInstalled, kWorking},
                   "/home/u/.local/share/vorlane", DeviceKind::PerUser},
        LocateCase{"InstalledInAScratchRoot", {"", "", "/home/u", "/tmp/x/usr/lib/vorlane/reg.exe", "/"},
                   "/home/u/.local/share/vorlane", DeviceKind::PerUser},
        LocateCase{"InstalledWithoutAHome", {"", "", "", kInstalled, "/"}, std::nullopt},
        LocateCase{"InstalledWithARelativeHome", {"", "", "home", kInstalled, "/"}, std::nullopt},
        LocateCase{"NamedOverridesAnInstalledProgram", {"/srv/dev", "/data", "/home/u", kInstalled, "/"},
                   "/srv/dev", DeviceKind::Named},
        LocateCase{"NamedOverridesADeviceRootInstall", {"/srv/dev/", "", "", "/opt/dev/Windows/reg.exe", "/"},
                   "/srv/dev", DeviceKind::Named},
        LocateCase{"NamedRelativeToTheWorkingFolder", {"dev/../other", "", "/home/u", kInstalled, kWorking},
                   "/home/u/projects/other", DeviceKind::Named}),
    [](const auto& test) { return std::string(test.param.label); });

// The flags depend on each other: `windows` needs `folder`, because create_directory makes one
// level only and throws when the parent is missing.
struct RootCase {
    const char* label;
    bool folder;
    bool windows;
    bool asFile;
    // Compared word for word with the answer of UnusableRoot; none means the root is usable.
    std::optional<std::string> reason;
};

void PrintTo(const RootCase& test, std::ostream* out) { *out << test.label; }

class NamedRootTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(NamedRootTest, IsUsedOnlyWhenItHoldsWindows) {
    const RootCase& c = GetParam();
    const vorlane_test::TempFolder scratch("vorlane-roots");
    const fs::path root = scratch.Path() / "device";
    if (c.folder) fs::create_directory(root);
    if (c.windows) fs::create_directory(root / "Windows");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // root is examined.
    if (c.asFile) std::ofstream(root.string()) << "not a folder";
    EXPECT_EQ(platform::linux_host::UnusableRoot(root), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, NamedRootTest,
    ::testing::Values(RootCase{"Device", true, true, false, std::nullopt},
                      RootCase{"Missing", false, false, false, "no such folder"},
                      RootCase{"WithoutWindows", true, false, false, "it has no Windows folder"},
                      RootCase{"AFile", false, false, true, "not a folder"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
