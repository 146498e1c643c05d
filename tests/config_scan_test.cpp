// The list pages' walks over the real machine: the application scan over a real folder tree,
// with links, locked folders and long paths, and the process names of the real table.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/scan.h"
#include "platform/file.h"
#include "platform/linux/device.h"
#include "tests/device_fixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::u16string>;

class ConfigScanTest : public ::testing::Test {
protected:
    // The platform reads VORLANE_DEVICE_ROOT once, at its first use; unless the run names a
    // device, every test here uses one of its own, and the programs that other tests start
    // never see it.
    static void SetUpTestSuite() {
        if (std::getenv("VORLANE_DEVICE_ROOT") != nullptr) return;
        device_ = std::make_unique<vorlane_test::TempDevice>();
        ::setenv("VORLANE_DEVICE_ROOT", device_->root().c_str(), 1);
        platform::linux_host::DeviceRoot();
        ::unsetenv("VORLANE_DEVICE_ROOT");
    }
    static void TearDownTestSuite() { device_.reset(); }

    void SetUp() override {
        name_ = "scan-" + std::to_string(std::random_device()());
        folder_ = platform::linux_host::DeviceRoot() / name_;
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Makes the file at `relative` in this test's folder, and the folders on its way.
    void AddFile(const fs::path& relative) const {
        fs::create_directories((folder_ / relative).parent_path());
        std::ofstream(folder_ / relative) << "x";
    }

    // The scan of this test's folder, its names sorted.
    Names Scan() const {
        Names names;
        const std::u16string pattern = u"\\" + platform::linux_host::FromUtf8(name_) + u"\\*.exe";
        config::Scan(pattern, [&names](std::u16string_view name) { names.emplace_back(name); });
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string name_;
    fs::path folder_;

private:
    static std::unique_ptr<vorlane_test::TempDevice> device_;
};

std::unique_ptr<vorlane_test::TempDevice> ConfigScanTest::device_;

TEST_F(ConfigScanTest, FindsExecutablesOfAnyCaseAndNeverFollowsALink) {
    AddFile("Setup.EXE");
    AddFile("Games.exe/inner.exe");
    AddFile("sub/deeper/tool.exe");
    AddFile("sub/notes.txt");
    fs::create_directory_symlink("..", folder_ / "sub" / "loop");
    fs::create_directory_symlink(folder_, folder_ / "sub" / "deeper" / "again");
    fs::create_directory_symlink("/", folder_ / "host");
    fs::create_directory_symlink("sub", folder_ / "shortcut.exe");
    EXPECT_EQ(Scan(), (Names{u"Setup.EXE", u"inner.exe", u"shortcut.exe", u"tool.exe"}));
}

// Lowers this thread's rights to read and search any folder (the superuser's), so that a
// folder's mode holds for it as for any user; they are raised again at the end.
class FolderRightsLowered {
public:
    FolderRightsLowered() { Set(false); }
    ~FolderRightsLowered() { Set(true); }
    FolderRightsLowered(const FolderRightsLowered&) = delete;
    FolderRightsLowered& operator=(const FolderRightsLowered&) = delete;

private:
    static void Set(bool raised) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
        for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            const unsigned bit = 1U << (right % 32);
            if (raised) {
                data[right / 32].effective |= data[right / 32].permitted & bit;
            } else {
                data[right / 32].effective &= ~bit;
            }
        }
        ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    }
};
// The names as the scan hands them on, unsorted: every folder's own files after all of its
// subfolders', and in the order in which the folder's enumeration with the mask gives them.
TEST_F(ConfigScanTest, HandsOnAFoldersFilesAfterItsSubfoldersInTheMasksOrder) {
    const std::vector<std::pair<std::string, std::string>> files = {  // folder, file
        {"", "a.exe"},          {"", "B.EXE"},        {"", "c.exe"},          {"", "notes.txt"},
        {"one", "d.exe"},       {"one", "e.Exe"},     {"one/deep", "f.exe"},  {"two", "g.exe"},
        {"two.exe", "h.exe"},   {"two/x", "i.dat"},   {"two/x/y", "j.exe"},
    };
    for (const auto& [folder, file] : files) AddFile(fs::path(folder) / file);
    std::vector<std::string> scanned;
    const std::u16string root = u"\\" + platform::linux_host::FromUtf8(name_);
    config::Scan(root + u"\\*.exe", [&scanned](std::u16string_view name) {
        scanned.emplace_back(name.begin(), name.end());
    });
    const auto place = [&scanned](const std::string& file) {
        return std::find(scanned.begin(), scanned.end(), file) - scanned.begin();
    };
    ASSERT_EQ(scanned.size(), 9U);
    for (const auto& [folder, file] : files) {
        SCOPED_TRACE(folder + "/" + file);
        if (!file.ends_with(".exe") && !file.ends_with(".EXE") && !file.ends_with(".Exe")) {
            EXPECT_EQ(place(file), static_cast<long>(scanned.size()));
            continue;
        }
        ASSERT_LT(place(file), static_cast<long>(scanned.size()));
        for (const auto& [inner, other] : files) {
            const bool below = inner.size() > folder.size() && inner.starts_with(folder) &&
                               (folder.empty() || inner[folder.size()] == '/');
            if (!below || place(other) == static_cast<long>(scanned.size())) continue;
            EXPECT_LT(place(other), place(file)) << other;
        }
    }
    // The top folder's own files come as its enumeration with the mask gives them.
    std::vector<std::string> enumerated;
    platform::FindData entry;
    auto find = platform::FindFirstFile(root + u"\\*.exe", entry);
    for (bool more = find.has_value(); more; more = platform::FindNextFile(*find, entry)) {
        if ((entry.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
            enumerated.emplace_back(entry.cFileName.begin(), entry.cFileName.end());
        }
    }
    ASSERT_EQ(enumerated.size(), 3U);
    EXPECT_TRUE(std::equal(enumerated.begin(), enumerated.end(), scanned.end() - 3));
}

TEST_F(ConfigScanTest, PassesOverAFolderThatCannotBeRead) {
    AddFile("open.exe");
    AddFile("locked/hidden.exe");
    fs::permissions(folder_ / "locked", fs::perms::none);
    Names names;
    {
        const FolderRightsLowered lowered;
        names = Scan();
    }
    fs::permissions(folder_ / "locked", fs::perms::owner_all);
    EXPECT_EQ(names, Names{u"open.exe"});
}

// Folders 50 characters long, nested until the device path is far past the limit: each
// level's file is found exactly when the pattern for its folder fits the path buffer.
TEST_F(ConfigScanTest, SkipsFoldersWhosePatternWouldNotFit) {
    const std::string part(50, 'p');
    fs::path relative;
    std::size_t pattern = 1 + name_.size() + 1 + std::char_traits<char16_t>::length(u"*.exe");
    Names expected;
    for (int level = 0; level < 6; ++level) {
        const std::string file = "level" + std::to_string(level) + ".exe";
        AddFile(relative / file);
        if (pattern < config::kMaxPath) expected.push_back(platform::linux_host::FromUtf8(file));
        relative /= part;
        pattern += part.size() + 1;
    }
    ASSERT_GE(pattern, config::kMaxPath + 50) << "the tree does not reach past the limit";
    ASSERT_LT(expected.size(), 6U);
    EXPECT_EQ(Scan(), expected);
}

TEST_F(ConfigScanTest, ProcessNamesShowAProgramWhileItRuns) {
    const fs::path program = folder_ / "ListedProbe.exe";
    fs::copy_file("/bin/sleep", program);
    auto listed = [] {
        const auto names = config::RunningProcessNames();
        return std::find(names.begin(), names.end(), u"ListedProbe.exe") != names.end();
    };
    vorlane_test::Child child(program, {"60"});
    EXPECT_TRUE(vorlane_test::WaitUntil(10, listed));
    child.Kill();  // and reaped
    EXPECT_FALSE(listed());
}

}  // namespace
