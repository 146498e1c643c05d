// The desktop's application entries: which program each starts, and the name that the
// process table shows for that program once it runs.
#include "platform/linux/desktop_entries.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/device.h"
#include "platform/process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::linux_host::ApplicationExec;
using platform::linux_host::ExecProgram;

// One Exec value and the program word expected from it; no value in `program` means that the entry
// starts nothing.
struct ExecCase {
    const char* label;
    std::string exec;
    std::optional<std::string> program;
};

// GoogleTest finds this by argument type and shows the label in place of the raw bytes of the
// case.
void PrintTo(const ExecCase& test, std::ostream* out) { *out << test.label; }

class ExecProgramTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecProgramTest, TakesTheProgramWord) { EXPECT_EQ(ExecProgram(GetParam().exec), GetParam().program); }

// The values are C++ literals, so a level of backslashes belongs to the source: QuotedEscapes
// passes "/opt/a\"b\\c" x with its quotes, and expects /opt/a"b\c. EmptyQuotes has a first word
// that is empty, which gives no program rather than moving on to app.
INSTANTIATE_TEST_SUITE_P(
    Values, ExecProgramTest,
    ::testing::Values(ExecCase{"Bare", "gimp-2.10 %U", "gimp-2.10"},
                      ExecCase{"Path", "/usr/bin/firefox-esr %u", "/usr/bin/firefox-esr"},
                      ExecCase{"FieldCodeFirst", "%k editor", "editor"},
                      ExecCase{"Quoted", "\"/opt/My Tools/run tool\" --new %F", "/opt/My Tools/run tool"},
                      ExecCase{"QuotedEscapes", "\"/opt/a\\\"b\\\\c\" x", "/opt/a\"b\\c"},
                      ExecCase{"Env", "env LANG=C GDK_BACKEND=x11 /usr/bin/app --x", "/usr/bin/app"},
                      ExecCase{"EnvPath", "/usr/bin/env -u DISPLAY -i A=1 -- app", "app"},
                      ExecCase{"EnvChdir", "env -C /tmp \"quoted app\"", "quoted app"},
                      ExecCase{"EnvAlone", "env A=1", std::nullopt},
                      ExecCase{"Blanks", "  \t ", std::nullopt},
                      ExecCase{"Empty", "", std::nullopt},
                      ExecCase{"EmptyQuotes", "\"\" app", std::nullopt}),
    [](const auto& test) { return std::string(test.param.label); });

// The whole text of an entry file and the Exec value expected from it; no value stands for an
// entry that is to be left out.
struct EntryCase {
    const char* label;
    std::string text;
    std::optional<std::string> exec;
};

void PrintTo(const EntryCase& test, std::ostream* out) { *out << test.label; }

class ApplicationExecTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ApplicationExecTest, ReadsTheEntrysExec) { EXPECT_EQ(ApplicationExec(GetParam().text), GetParam().exec); }

// Spaced puts Exec before Type, blanks around the equals signs and a carriage return at a line
// end, none of which may reach the value. ActionAfterTheEntry makes sure that the Exec line of a
// later group is not taken for the entry's own.
INSTANTIATE_TEST_SUITE_P(
    Files, ApplicationExecTest,
    ::testing::Values(
        EntryCase{"Application", "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %U\n", "mail %U"},
        EntryCase{"Spaced", "# note\n[Desktop Entry]\nExec = mail\r\nType = Application\n", "mail"},
        EntryCase{"Escapes", "[Desktop Entry]\nExec=/opt/a\\sb\\\\c\n", "/opt/a b\\c"},
        EntryCase{"LocalisedKeyIsAnother", "[Desktop Entry]\nExec[de]=post\nExec=mail\n", "mail"},
        EntryCase{"OtherGroupsIgnored", "[Desktop Action New]\nExec=new\n[Desktop Entry]\nExec=mail\n", "mail"},
        EntryCase{"ActionAfterTheEntry", "[Desktop Entry]\nName=M\n[Desktop Action New]\nExec=new\n", std::nullopt},
        EntryCase{"Link", "[Desktop Entry]\nType=Link\nURL=https://example.org\nExec=x\n", std::nullopt},
        EntryCase{"Hidden", "[Desktop Entry]\nExec=mail\nHidden=true\n", std::nullopt},
        EntryCase{"NoExec", "[Desktop Entry]\nType=Application\n", std::nullopt},
        EntryCase{"NoEntry", "Exec=mail\n", std::nullopt}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(ApplicationFolders, FollowTheDataFoldersInOrder) {
    using platform::linux_host::ApplicationFolders;
    using Folders = std::vector<fs::path>;
    EXPECT_EQ(ApplicationFolders("", "/home/u", ""),
              (Folders{"/home/u/.local/share/applications", "/usr/local/share/applications",
                       "/usr/share/applications"}));
    // The relative folder and the empty part between the two colons are both dropped, and the
    // others keep their order.
    EXPECT_EQ(ApplicationFolders("/data", "/home/u", "/a:relative::/b"),
              (Folders{"/data/applications", "/a/applications", "/b/applications"}));
    // The data folder is relative and there is no home to fall back on, so no user folder appears.
    EXPECT_EQ(ApplicationFolders("data", "", "/b"), (Folders{"/b/applications"}));
}

// A scratch folder of the test, removed after it.
class DesktopScratch : public ::testing::Test {
protected:
    // The Exec text is written as given, so the caller does the quoting. The stream is a
    // temporary, closed at the end of the statement, and the file is complete on return.
    void WriteEntry(const fs::path& file, const std::string& exec) const {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Tool\nExec=" << exec << "\n";
    }

    const vorlane_test::TempFolder folder_{"vorlane-desktop"};
    // Initialised from folder_, so it must stay declared after it.
    const fs::path& scratch_ = folder_.Path();
};

// The program of an entry is reached through a link with a blank in its name, from an
// "env" line; the table shows it by the file that the link leads to, and so does the list.
TEST_F(DesktopScratch, AnEntrysProgramIsListedByTheNameTheProcessTableShows) {
    const fs::path real = scratch_ / "lib" / "real-tool.bin";
    const fs::path bin = scratch_ / "bin";
    fs::create_directories(real.parent_path());
    fs::create_directories(bin);
    // A copy of sleep gives a program that keeps running long enough to be looked up, under a file
    // name that the links do not share.
    fs::copy_file("/bin/sleep", real);
    fs::create_symlink(real, bin / "my tool");
    fs::create_symlink(real, bin / "searched-tool");
    const fs::path apps = scratch_ / "share" / "applications";
    // The quotes keep the blank in the link's name from splitting the path into two words.
    WriteEntry(apps / "tool.desktop", "env TOOL_MODE=1 \"" + (bin / "my tool").string() + "\" %U");
    // Lies one folder deeper and names its program without a path, which tests both the walk into
    // subfolders and the search in `bin`.
    WriteEntry(apps / "vendor" / "searched.desktop", "searched-tool --x %f");
    WriteEntry(apps / "missing.desktop", "no-such-program-anywhere %U");
    { std::ofstream(apps / "notes.txt") << "[Desktop Entry]\nExec=/bin/true\n"; }

    // The second folder does not exist and must add nothing, without spoiling the result of the
    // first.
    const auto names = platform::linux_host::DesktopApplicationNames({apps, scratch_ / "none"}, bin.string());
    // Two entries lead to the same file by different links, so one name is expected; the entry
    // with the missing program and the text file give none.
    EXPECT_EQ(names, std::vector<std::string>{"real-tool.bin"});

    // Started as the desktop starts it, through the link.
    const std::string path = (bin / "my tool").string();
    // The argument list takes pointers to non-const characters, so the text needs a buffer of its
    // own that can be written to.
    std::string argument = "30";
    char* argv[] = {const_cast<char*>(path.c_str()), argument.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    std::optional<std::u16string> shown;
    // Takes a new snapshot on each round, up to 200 with 10 ms between them, so it waits about two
    // seconds or a little more before giving up.
    for (int look = 0; look < 200 && !shown; ++look) {
        auto snapshot = platform::CreateToolhelp32Snapshot();
        platform::ProcessEntry entry;
        for (bool more = snapshot && platform::Process32First(*snapshot, entry); more;
             more = platform::Process32Next(*snapshot, entry)) {
            if (entry.th32ProcessID == static_cast<std::uint32_t>(pid)) shown = entry.szExeFile;
        }
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Checked only after the child was killed and waited for, because a failed ASSERT leaves the
    // test at once and would leave the child running.
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, platform::linux_host::FromUtf8(names.front()));
}

}  // namespace
