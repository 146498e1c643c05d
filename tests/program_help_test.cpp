// Every program asked what it is, with --help and --version: it answers on standard output
// and starts nothing; any other argument keeps the meaning it had.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using vorlane_test::ReadFile;
using vorlane_test::RunShell;
using vorlane_test::ShellQuoted;
using vorlane_test::TempDevice;

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` in a scratch folder, its environment stripped of the
// variables that name a device or a display, plus `env` ("NAME=value" words). A program
// that wrongly goes on to run is ended after 20 s.
Result RunProgram(const fs::path& folder, const fs::path& program, const std::vector<std::string>& arguments,
           const std::string& env = "") {
    std::string command = "cd " + ShellQuoted(folder.string()) +
                          " && env -u VORLANE_DEVICE_ROOT -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                          env + " timeout 20 " + ShellQuoted(program.string());
    for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
    command += " </dev/null >stdout 2>stderr";
    const int status = RunShell(command);
    return {status, ReadFile(folder / "stdout"), ReadFile(folder / "stderr")};
}

// The names of the files and folders below `root`, for a check that nothing was made.
std::vector<std::string> Contents(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (name != "stdout" && name != "stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct ProgramCase {
    const char* name;
    const char* program;
};

class ProgramAnswers : public ::testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override { device_.InstallProgram(GetParam().program); }
    fs::path Program() const { return device_.windows() / GetParam().program; }
    std::string NamedDevice() const { return "VORLANE_DEVICE_ROOT=" + ShellQuoted(device_.root().string()); }

    TempDevice device_;
};

TEST_P(ProgramAnswers, HelpTellsUsageDeviceAndExitStatusesAndStartsNothing) {
    const auto before = Contents(device_.root());
    const Result result = RunProgram(device_.root(), Program(), {"--help"}, NamedDevice());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("Usage: " + std::string(GetParam().program) + " ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("\nDevice: " + device_.root().string() + " (named by VORLANE_DEVICE_ROOT)\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\nExit status:\n  "), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
    // No registry, no lock, no report: the program did nothing but answer.
    EXPECT_EQ(Contents(device_.root()), before);
}

TEST_P(ProgramAnswers, VersionIsTheProjectsOne) {
    const Result result = RunProgram(device_.root(), Program(), {"--version"}, NamedDevice());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string(GetParam().program) + " (Vorlane) " VORLANE_VERSION "\n");
    EXPECT_EQ(result.err, "");
}

// The service's row runs a "Vorlane.exe": its name puts it with the cases that start one.
INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramAnswers,
                         ::testing::Values(ProgramCase{"CleaningService", "Vorlane.exe"},
                                           ProgramCase{"ConfigurationProgram", "VorlaneCfg.exe"},
                                           ProgramCase{"PageOutTool", "Hibernate.exe"},
                                           ProgramCase{"SqueezeTool", "Drowsel.exe"},
                                           ProgramCase{"RegistryTool", "reg.exe"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Which device the help names, by where the program lies and what the environment says.
struct DeviceCase {
    const char* name;
    bool inWindowsFolder;
    const char* env;       // with @ for the scratch folder
    const char* expected;  // the device line, with @ for the scratch folder
};

std::string Filled(std::string text, const std::string& scratch) {
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + scratch.size())) {
        text.replace(at, 1, scratch);
    }
    return text;
}

class HelpDevice : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(HelpDevice, NamesTheDeviceThatTheProgramWouldUse) {
    const TempDevice scratch;
    const fs::path folder = scratch.root() / (GetParam().inWindowsFolder ? "Windows" : "vorlane");
    fs::create_directories(folder);
    fs::copy_file(vorlane_test::BuildPrograms() / "reg.exe", folder / "reg.exe");
    const std::string root = scratch.root().string();
    const auto before = Contents(scratch.root());
    const Result result = RunProgram(scratch.root(), folder / "reg.exe", {"--help"}, Filled(GetParam().env, root));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\nDevice: " + Filled(GetParam().expected, root) + "\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(Contents(scratch.root()), before) << "the help made the device";
}

INSTANTIATE_TEST_SUITE_P(
    WhereTheProgramLies, HelpDevice,
    ::testing::Values(
        DeviceCase{"OwnWindowsFolder", true, "", "@ (the device whose Windows folder holds this program)"},
        DeviceCase{"NamedOverridesOwnFolder", true, "VORLANE_DEVICE_ROOT=@/other",
                   "@/other (named by VORLANE_DEVICE_ROOT)"},
        DeviceCase{"InstalledUsesTheDataHome", false, "XDG_DATA_HOME=@/data",
                   "@/data/vorlane (this user's device, made on first start)"},
        // A relative XDG_DATA_HOME is not to be used: the default under the home stands.
        DeviceCase{"InstalledWithARelativeDataHome", false, "XDG_DATA_HOME=data HOME=@/home",
                   "@/home/.local/share/vorlane (this user's device, made on first start)"},
        DeviceCase{"InstalledWithoutADataHome", false, "-u XDG_DATA_HOME HOME=@/home",
                   "@/home/.local/share/vorlane (this user's device, made on first start)"}),
    [](const auto& row) { return std::string(row.param.name); });

// Arguments other than a leading --help or --version mean what they meant before.
struct ArgumentCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    int status;
    const char* outStart;  // what standard output begins with
};

class OtherArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(OtherArguments, KeepTheirMeaning) {
    TempDevice device;
    device.InstallProgram(GetParam().program);
    const Result result = RunProgram(device.root(), device.windows() / GetParam().program, GetParam().arguments,
                              "VORLANE_DEVICE_ROOT=" + ShellQuoted(device.root().string()));
    EXPECT_EQ(result.status, GetParam().status) << result.out << result.err;
    EXPECT_EQ(result.out.rfind(GetParam().outStart, 0), 0u) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    AsBefore, OtherArguments,
    ::testing::Values(
        // The tools ignore what they are given, a later --help too.
        ArgumentCase{"PageOutIgnoresAnUnknownOption", "Hibernate.exe", {"--bogus"}, 0, ""},
        ArgumentCase{"PageOutIgnoresALaterHelp", "Hibernate.exe", {"now", "--help"}, 0, ""},
        // reg.exe keeps its own syntax: /? is its help, a --help after an operation is a
        // parameter like any other.
        ArgumentCase{"RegHelpAsBefore", "reg.exe", {"/?"}, 0, "REG Operation [Parameter List]"},
        ArgumentCase{"RegLaterHelpIsAParameter", "reg.exe", {"query", "--help"}, 1, ""},
        ArgumentCase{"RegUnknownOptionIsASyntaxError", "reg.exe", {"--bogus"}, 1, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ConfigurationProgram, WithoutADisplaySaysSoAndFails) {
    TempDevice device;
    device.InstallProgram("VorlaneCfg.exe");
    const Result result = RunProgram(device.root(), device.windows() / "VorlaneCfg.exe", {},
                              "VORLANE_DEVICE_ROOT=" + ShellQuoted(device.root().string()));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("VorlaneCfg.exe: no display"), std::string::npos) << result.err;
}

}  // namespace
