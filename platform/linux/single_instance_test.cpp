/*
 * Exercises the named mutex and the single-copy start against real lock files, real processes and
 * an X server. Guard objects redirect the environment variables from which the lock folder is
 * chosen and put them back on leaving scope, so they must be made before the first mutex or child
 * process of a test. The mutex tests stay in one process, which works because the locks belong to
 * open files rather than to processes. The window tests start copies of an installed program, wait
 * for the line each one prints, and judge by that line, the exit code, the window stack and the
 * focus.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/device.h"
#include "platform/linux/test_programs.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/x11_test_programs.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace vorlane_x11_test;

// Points the runtime folder at a fresh one for the test, and back after.
class RuntimeFolder {
public:
    explicit RuntimeFolder(fs::perms permissions) {
        if (const char* previous = std::getenv("XDG_RUNTIME_DIR")) previous_ = previous;
        // Replaces the folder's permissions as a whole: 0700 passes the private folder check,
        // while 0777 makes CreateMutex turn to the home folder.
        fs::permissions(Path(), permissions);
        ::setenv("XDG_RUNTIME_DIR", Path().c_str(), 1);
    }
    ~RuntimeFolder() {
        // An unset variable is unset again rather than left empty, which is why previous_ is
        // optional.
        if (previous_) {
            ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    const fs::path& Path() const { return folder_.Path(); }
    bool Empty() const { return fs::is_empty(Path()); }

private:
    vorlane_test::TempFolder folder_{"vorlane-runtime"};
    std::optional<std::string> previous_;
};

// Each call opens the lock file anew, so a second mutex in this process sees the first one's
// shared lock just as another process would.
TEST(NamedMutex, ExistsWhileAnyHolderHoldsIt) {
    const RuntimeFolder runtime(fs::perms::owner_all);
    auto first = platform::CreateMutex(u"/Windows/VorlaneCfg.exe");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->AlreadyExisted());
    auto second = platform::CreateMutex(u"/Windows/VorlaneCfg.exe");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->AlreadyExisted());
    first.reset();
    // The mutex made here is a temporary that lets go at the end of the statement, so after the
    // reset below no holder is left.
    EXPECT_TRUE(platform::CreateMutex(u"/Windows/VorlaneCfg.exe")->AlreadyExisted());  // the second holds it
    second.reset();
    // The lock file is still on disk at this point: a name counts as existing by the lock on byte
    // 0, not by its file.
    EXPECT_FALSE(platform::CreateMutex(u"/Windows/VorlaneCfg.exe")->AlreadyExisted());
}

// The percent sign is itself escaped, so a name that already reads %2F becomes %252F and cannot
// meet the file of a name with a real slash. Case is kept, so the lower-case name gets a file of
// its own too.
TEST(NamedMutex, NamesAreExactAndAnyLength) {
    const RuntimeFolder runtime(fs::perms::owner_all);
    const auto held = platform::CreateMutex(u"/Windows/VorlaneCfg.exe");
    ASSERT_TRUE(held);
    // Each letter is two bytes in UTF-8 and six characters escaped, 1800 in all, far over the
    // limit of 200. The file name then carries a hash and the byte length 600 in place of the
    // text.
    const std::u16string longName(300, u'ж');
    for (const std::u16string& name : {std::u16string(u"/windows/vorlanecfg.exe"), std::u16string(u"/Windows/VorlaneCfg.ex"),
                                      std::u16string(u"%2FWindows%2FVorlaneCfg.exe"), longName}) {
        SCOPED_TRACE(platform::linux_host::ToUtf8(name));
        const auto other = platform::CreateMutex(name);
        ASSERT_TRUE(other);
        EXPECT_FALSE(other->AlreadyExisted());
    }
    EXPECT_TRUE(platform::CreateMutex(longName));
}

// A home folder of the test's own, with no runtime folder, and both back after.
class HomeFolder {
public:
    // The old values are saved in the member initialisers, before the body changes either
    // variable.
    explicit HomeFolder(fs::perms permissions) : runtime_(Saved("XDG_RUNTIME_DIR")), home_(Saved("HOME")) {
        fs::permissions(folder_.Path(), permissions);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("HOME", folder_.Path().c_str(), 1);
    }
    ~HomeFolder() {
        Restore("XDG_RUNTIME_DIR", runtime_);
        Restore("HOME", home_);
    }
    // CreateMutex makes this folder when it first needs it, so until then the path names nothing.
    fs::path Locks() const { return folder_.Path() / ".vorlane"; }

private:
    // Returns a copy, since the pointer from getenv may not survive a later setenv of the same
    // variable.
    static std::optional<std::string> Saved(const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::optional<std::string> runtime_;
    std::optional<std::string> home_;
    vorlane_test::TempFolder folder_{"vorlane-home"};
};

// The name that the lock once had in /tmp, taken first as another user would take it: a
// file there stops anyone from making the folder. Left alone when it exists already.
class TakenTmpName {
public:
    TakenTmpName() : path_("/tmp/vorlane-" + std::to_string(::geteuid())) {
        std::error_code error;
        // Looks at the link itself, so that a dangling symbolic link also counts as taken.
        // Returning here leaves made_ false, and the destructor then removes nothing.
        if (fs::exists(fs::symlink_status(path_, error))) return;
        made_ = std::ofstream(path_).good();
    }
    ~TakenTmpName() {
        std::error_code ignored;
        if (made_) fs::remove(path_, ignored);
    }

private:
    fs::path path_;
    bool made_ = false;
};

// Counts every entry, whatever its name. A folder that cannot be opened gives an end iterator, so
// the count is 0 and the answer is false instead of an exception.
bool HoldsOneLock(const fs::path& folder) {
    std::error_code error;
    return std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()) == 1;
}

TEST(NamedMutex, WithoutARuntimeFolderTheHomeFolderHoldsIt) {
    const TakenTmpName taken;
    const HomeFolder home(fs::perms::owner_all);
    auto first = platform::CreateMutex(u"/Windows/VorlaneCfg.exe");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->AlreadyExisted());
    EXPECT_TRUE(platform::CreateMutex(u"/Windows/VorlaneCfg.exe")->AlreadyExisted());

    struct stat status {};
    ASSERT_EQ(::lstat(home.Locks().c_str(), &status), 0);
    // The mask 077 keeps only the group and other bits, so the file type bits in st_mode do not
    // matter; a folder made with 0700 gives 0.
    EXPECT_EQ(status.st_mode & 077, 0u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_TRUE(HoldsOneLock(home.Locks()));
}

TEST(NamedMutex, ARuntimeFolderThatOthersCanReachIsNotUsed) {
    // Must come before the runtime folder below: this guard unsets XDG_RUNTIME_DIR, and the next
    // one sets it to the open folder. They unwind in reverse, so the original value is the last to
    // be restored.
    const HomeFolder home(fs::perms::owner_all);
    const RuntimeFolder open(fs::perms::all);
    EXPECT_TRUE(platform::CreateMutex(u"/Windows/VorlaneCfg.exe"));
    EXPECT_TRUE(open.Empty());
    // The mutex above is already released, but its file stays behind to be counted.
    EXPECT_TRUE(HoldsOneLock(home.Locks()));  // made in the user's own folder instead
}

TEST(NamedMutex, AHomeFolderThatOthersCanWriteToIsNotUsed) {
    const HomeFolder home(fs::perms::all);
    EXPECT_FALSE(platform::CreateMutex(u"/Windows/VorlaneCfg.exe"));
    // The home folder is refused before mkdir is reached, so not even an empty lock folder
    // appears.
    EXPECT_FALSE(fs::exists(home.Locks()));
}

// Lock files that a start finds in the lock folder, and whether it leaves each there.
struct LeftLock {
    const char* name;
    // Gone writes a path that was never created, Live writes this process's own device root, and
    // None leaves the file empty.
    enum class Root { Gone, Live, None } root;
    bool held;
    bool kept;
};

// A start removes the lock file of every device root that no longer exists, unless a
// program still holds it; a live root's file, one that names no root, one that is held and
// any other file stay.
TEST(NamedMutex, AStartRemovesTheLockFilesOfRemovedDeviceRootsOnly) {
    const RuntimeFolder runtime(fs::perms::owner_all);
    const fs::path gone = runtime.Path() / "removed-device";
    // The digits need not be the hash of any root: the cleanup goes by the mutex- prefix and the
    // path inside the file. The last row names a gone root but lacks the prefix, so it is passed
    // over.
    const std::vector<LeftLock> locks = {
        {"mutex-0123456789abcdef-%2FWindows%2FVorlaneCfg.exe", LeftLock::Root::Gone, false, false},
        {"mutex-1111111111111111-%2FWindows%2FVorlaneCfg.exe", LeftLock::Root::Gone, false, false},
        {"mutex-2222222222222222-%2FWindows%2FVorlaneCfg.exe", LeftLock::Root::Gone, true, true},
        {"mutex-3333333333333333-%2FWindows%2FVorlaneCfg.exe", LeftLock::Root::Live, false, true},
        {"mutex-4444444444444444-%2FWindows%2FVorlaneCfg.exe", LeftLock::Root::None, false, true},
        {"notes-of-another-program", LeftLock::Root::Gone, false, true},
    };
    // Keeps the descriptors open to the end of the test; closing one would drop its lock and let
    // the cleanup remove the file.
    std::vector<platform::linux_host::UniqueFd> holders;
    for (const LeftLock& lock : locks) {
        const fs::path file = runtime.Path() / lock.name;
        std::ofstream out(file);
        if (lock.root == LeftLock::Root::Gone) out << gone.string();
        if (lock.root == LeftLock::Root::Live) out << platform::linux_host::DeviceRoot().string();
        // Flushes the path to disk now, as the cleanup skips a file of size 0.
        out.close();
        if (!lock.held) continue;
        holders.emplace_back(::open(file.c_str(), O_RDWR | O_CLOEXEC));
        // Zeroed, so l_start is 0 and the range is the one byte that holders of a name share. The
        // kernel also requires l_pid to be 0 for this kind of lock.
        struct flock range {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_len = 1;
        ASSERT_EQ(::fcntl(holders.back().get(), F_OFD_SETLK, &range), 0);
    }

    // The cleanup runs before this program takes its own mutex. That mutex is new in the fresh
    // folder, so the call returns at once without searching for a window.
    ASSERT_TRUE(platform::StartSingleCopy());
    for (const LeftLock& lock : locks) EXPECT_EQ(fs::exists(runtime.Path() / lock.name), lock.kept) << lock.name;
    // This program's own lock names its device, so that a later start can tell it live.
    std::size_t own = 0;
    for (const auto& entry : fs::directory_iterator(runtime.Path())) {
        const bool listed = std::any_of(locks.begin(), locks.end(),
                                        [&](const LeftLock& lock) { return entry.path().filename() == lock.name; });
        if (listed) continue;
        ++own;
        std::ifstream in(entry.path());
        // The path is compared exactly, with no line end, because the cleanup takes the whole
        // content as the path.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), platform::linux_host::DeviceRoot().string());
    }
    EXPECT_EQ(own, 1u);
}

class X11SingleCopy : public X11Test {};

TEST_F(X11SingleCopy, ASecondCopyBringsTheFirstToTheFrontAndEnds) {
    const auto program = platform::linux_host::HostPath(vorlane_linux_test::InstallSelf("Single.exe"));
    ASSERT_TRUE(program);
    Child first("single Single copy", program->string());
    const auto ready = first.ReadLine();
    ASSERT_TRUE(ready);
    const xcb_window_t window = ReadyWindow(*ready);
    // Covers the first copy's window, so that finding that window on top later can only come from
    // the second copy's start.
    const RawWindow cover("Cover");
    const Server server;
    ASSERT_EQ(server.Stack().back(), cover.Id());

    Child second("single Single copy", program->string());
    EXPECT_EQ(second.ReadLine(), "ended");
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(server.Stack().back(), window);
    EXPECT_EQ(server.Focus(), window);
    EXPECT_EQ(first.Wait(0ms), std::nullopt);  // the first copy runs on
}

TEST_F(X11SingleCopy, ASecondCopyEndsWhenAnotherUserTookTheOldTmpName) {
    const TakenTmpName taken;
    const HomeFolder home(fs::perms::owner_all);
    const auto program = platform::linux_host::HostPath(vorlane_linux_test::InstallSelf("Taken.exe"));
    ASSERT_TRUE(program);
    Child first("single Taken copy", program->string());
    const auto ready = first.ReadLine();
    ASSERT_TRUE(ready);
    const xcb_window_t window = ReadyWindow(*ready);

    Child second("single Taken copy", program->string());
    EXPECT_EQ(second.ReadLine(), "ended");
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(Server().Focus(), window);
    // Both copies opened the same file in the home folder, which is how the second one learned of
    // the first.
    EXPECT_TRUE(HoldsOneLock(home.Locks()));
}

// The first copy of this device shows no window it may bring forward, and the same program
// runs on another device with its window: the search passes over that window, which is
// another device's, and the second copy runs once the search gives up.
TEST_F(X11SingleCopy, ASecondCopyPassesOverTheWindowOfAnotherDevicesCopy) {
    const auto program = platform::linux_host::HostPath(vorlane_linux_test::InstallSelf("Devices.exe"));
    ASSERT_TRUE(program);
    const vorlane_test::TempFolder folder("vorlane-neighbour");
    const fs::path& neighbour = folder.Path();
    fs::create_directory(neighbour / "Windows");
    Child first("single-static Devices copy", program->string());
    ASSERT_TRUE(first.ReadLine());
    // Copied before the variable is changed, since setenv may invalidate what getenv returned.
    const std::string own = std::getenv("VORLANE_DEVICE_ROOT");
    ::setenv("VORLANE_DEVICE_ROOT", neighbour.c_str(), 1);
    // Started between the two setenv calls, so only this copy runs on the neighbour device. The
    // device root is hashed into the lock file name, so its mutex is new and it shows its window
    // without a search.
    Child other("single Devices copy", program->string());
    ::setenv("VORLANE_DEVICE_ROOT", own.c_str(), 1);
    const auto otherReady = other.ReadLine();
    ASSERT_TRUE(otherReady);
    EXPECT_TRUE(otherReady->starts_with("ready ")) << *otherReady;

    Child second("single Devices copy", program->string());
    // The wait has to outlast the whole search of nearly ten seconds.
    const auto ran = second.ReadLine(20s);
    ASSERT_TRUE(ran);
    // The neighbour's executable path matches, so only the device check in RunsProgram keeps the
    // second copy from activating that window and ending.
    EXPECT_TRUE(ran->starts_with("ready ")) << "the second copy ended: " << *ran;
    EXPECT_EQ(other.Wait(0ms), std::nullopt);
}

// The search gives up after 40 tries a quarter of a second apart, about ten seconds.
TEST_F(X11SingleCopy, ASecondCopyRunsWhenTheFirstShowsNoWindowItMayBringForward) {
    const auto program = platform::linux_host::HostPath(vorlane_linux_test::InstallSelf("Quiet.exe"));
    ASSERT_TRUE(program);
    Child first("single-static Quiet copy", program->string());
    ASSERT_TRUE(first.ReadLine());

    const auto start = std::chrono::steady_clock::now();
    Child second("single Quiet copy", program->string());
    const auto ran = second.ReadLine(20s);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->starts_with("ready "));
    // There is no pause after the last try, so 39 pauses of 250 ms make 9.75 s; the bound of 9 s
    // sits just below that.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 9s);
}

}  // namespace
