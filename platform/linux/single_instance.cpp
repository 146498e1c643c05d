#include "platform/single_instance.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/handle_members.h"
#include "platform/linux/device.h"
#include "platform/linux/fnv1a.h"
#include "platform/linux/process_device.h"
#include "platform/linux/procfs.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/window_x11.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
namespace x11 = linux_host::x11;

constexpr int kSearches = 40;
constexpr std::uint32_t kSearchPause = 250;
constexpr std::array<std::string_view, 3> kSkippedClasses = {"shfind", "static", "CursorWindow"};

// Longer escaped names are shortened to a hash, within the 255 bytes of a file name.
constexpr std::size_t kLongestReadableName = 200;

// Byte 0 is held shared by every holder of the name; byte 1 is held exclusively while one
// program looks whether byte 0 is held and takes it, so that two programs that start together
// never both find the name new.
constexpr off_t kHeldByte = 0;
constexpr off_t kGuardByte = 1;

constexpr std::string_view kLockFilePrefix = "mutex-";

// The folder of the mutexes in the home folder, when there is no runtime folder.
constexpr std::string_view kHomeFolder = ".vorlane";

// A folder of this user's that nobody else can reach, so that no other user can hold or
// fake our mutexes.
bool IsPrivateFolder(const fs::path& folder) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The user's home folder, when nobody else may add to it.
std::optional<fs::path> OwnHome() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') {
        const passwd* entry = ::getpwuid(::geteuid());
        if (entry == nullptr || entry->pw_dir == nullptr) return std::nullopt;
        home = entry->pw_dir;
    }
    struct stat status {};
    if (::stat(home, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::nullopt;
    }
    return fs::path(home);
}

// $XDG_RUNTIME_DIR, else a folder in the home folder; never a fixed name in a shared folder
// such as /tmp, which another user could make first.
std::optional<fs::path> RuntimeFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        if (IsPrivateFolder(runtime)) return fs::path(runtime);
    }
    const auto home = OwnHome();
    if (!home) return std::nullopt;
    const fs::path own = *home / kHomeFolder;
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!IsPrivateFolder(own)) return std::nullopt;
    return own;
}

// The 64-bit hash of `bytes` in hexadecimal.
std::string HashText(std::string_view bytes) {
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%016llx",
                  static_cast<unsigned long long>(linux_host::Fnv1a<std::uint64_t>(bytes)));
    return text.data();
}

std::string Escaped(std::string_view name) {
    std::string escaped;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '.' || c == '_' || c == '-') {
            escaped.push_back(c);
        } else {
            std::array<char, 4> code{};
            std::snprintf(code.data(), code.size(), "%%%02X", byte);
            escaped += code.data();
        }
    }
    return escaped;
}

// Named objects belong to one device: the same name on two devices of this machine is two
// mutexes.
std::string LockFileName(std::u16string_view name) {
    const std::string utf8 = linux_host::ToUtf8(name);
    std::string escaped = Escaped(utf8);
    if (escaped.size() > kLongestReadableName) escaped = HashText(utf8) + "-" + std::to_string(utf8.size());
    return std::string(kLockFilePrefix) + HashText(linux_host::DeviceRoot().native()) + "-" + escaped;
}

bool Lock(int fd, short type, off_t byte, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    int result;
    do {
        result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Whether another open file holds byte 0.
std::optional<bool> HeldByOthers(int fd) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kHeldByte;
    range.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0) return std::nullopt;
    return range.l_type != F_UNLCK;
}

// Whether `file` still names the open file `fd`.
bool StillNamed(int fd, const fs::path& file) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(file.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// A lock file holds the path of its device root, written once by its first holder, so that
// the file can be removed once that root is gone.
bool NoteDeviceRoot(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) return false;
    if (file.st_size != 0) return true;
    const std::string& root = linux_host::DeviceRoot().native();
    return ::pwrite(fd, root.data(), root.size(), 0) == static_cast<ssize_t>(root.size());
}

// The device root that the lock file names; none for one that names none.
std::optional<fs::path> NotedDeviceRoot(int fd) {
    std::array<char, PATH_MAX> buffer;
    const auto text = linux_host::ReadFromStart(fd, buffer);
    if (!text || text->size() >= buffer.size()) return std::nullopt;
    return fs::path(std::string(*text));
}

bool IsGone(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Removes the lock file `file` when its device root is gone and nobody holds it. Under the
// guard byte no program can be taking it, and one that opened it before sees it gone once
// it has the guard, and makes a new one.
void RemoveIfGone(const fs::path& file) {
    const linux_host::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || !Lock(fd.get(), F_WRLCK, kGuardByte, false)) return;
    const auto held = HeldByOthers(fd.get());
    if (!held || *held || !StillNamed(fd.get(), file)) return;
    const auto root = NotedDeviceRoot(fd.get());
    if (root && IsGone(*root)) ::unlink(file.c_str());
}

// Whether the lock file `file` names a device root that is gone, read without its guard: a
// root is written once, so only such a file needs the guarded look of RemoveIfGone, and a
// folder of many live or empty files (which name no root) costs the start a stat of each.
bool MayNameAGoneRoot(const fs::path& file, std::uintmax_t size) {
    if (size == 0) return false;
    const linux_host::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return false;
    const auto root = NotedDeviceRoot(fd.get());
    return root && IsGone(*root);
}

// The lock files of device roots that no longer exist, which would otherwise pile up.
void RemoveLocksOfGoneDevices(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.path().filename().native().starts_with(kLockFilePrefix) || !entry.is_regular_file(error)) continue;
        const std::uintmax_t size = entry.file_size(error);
        if (!error && MayNameAGoneRoot(entry.path(), size)) RemoveIfGone(entry.path());
    }
}

// Host text in the form that compares without regard to case, as the device compares
// module paths and class names.
std::u16string Folded(std::string_view text) { return FoldCase(linux_host::FromUtf8(text)); }

std::optional<std::string> ExecutableOf(const std::string& exeLink) {
    std::array<char, PATH_MAX> buffer;
    const auto path = linux_host::ReadExecutablePath(AT_FDCWD, exeLink.c_str(), buffer);
    if (!path) return std::nullopt;
    return std::string(*path);
}

bool IsSkippedClass(const std::vector<std::string>& classes) {
    return std::any_of(classes.begin(), classes.end(), [](const std::string& c) {
        const std::u16string folded = Folded(c);
        return std::any_of(kSkippedClasses.begin(), kSkippedClasses.end(),
                           [&folded](std::string_view skipped) { return folded == Folded(skipped); });
    });
}

// The program's module path is its executable's place in the device, so two processes run
// the same program when their executables' paths match and they run on the same device:
// every user's device runs the same installed program.
bool RunsProgram(std::uint32_t pid, const std::u16string& program) {
    const std::string folder = "/proc/" + std::to_string(pid);
    const auto executable = ExecutableOf(folder + "/exe");
    if (!executable || Folded(*executable) != program) return false;
    const linux_host::UniqueFd process(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return process && linux_host::RunsOnThisDevice(process.get());
}

std::optional<x11::Window> FindEarlierCopy(const std::u16string& program) {
    const auto traits = x11::TraitsOf(x11::TopLevels());
    // The top of the stack first, as the device enumerates its windows.
    for (auto it = traits.rbegin(); it != traits.rend(); ++it) {
        if (!it->visible || it->owned || it->tool || IsSkippedClass(it->classes)) continue;
        const auto pid = x11::OwnerPid(it->window);
        if (pid && static_cast<pid_t>(*pid) != ::getpid() && RunsProgram(*pid, program)) return it->window;
    }
    return std::nullopt;
}

std::u16string MutexNameOfProgram() {
    std::u16string name = GetModuleFileName();
    std::replace(name.begin(), name.end(), u'\\', u'/');
    return name;
}

}  // namespace

// The mutex is its open lock file.
struct MutexImpl {
    linux_host::UniqueFd file;
};

template class Handle<MutexImpl>;

Mutex::Mutex(std::unique_ptr<MutexImpl> impl) : handle_(std::move(impl)) {}

std::optional<Mutex> CreateMutex(std::u16string_view name) {
    const auto folder = RuntimeFolder();
    if (!folder) return std::nullopt;
    const fs::path file = *folder / LockFileName(name);
    std::optional<Mutex> mutex;
    while (!mutex) {
        const int opened = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (opened < 0) return std::nullopt;
        Mutex candidate(std::make_unique<MutexImpl>(MutexImpl{linux_host::UniqueFd(opened)}));
        if (!Lock(opened, F_WRLCK, kGuardByte, true)) return std::nullopt;
        // A file removed before the guard was ours is left to its remover; a new one is made.
        if (StillNamed(opened, file)) mutex = std::move(candidate);
    }
    const int fd = mutex->handle_.impl().file.get();
    const auto held = HeldByOthers(fd);
    const bool taken = held && Lock(fd, F_RDLCK, kHeldByte, false) && NoteDeviceRoot(fd);
    Lock(fd, F_UNLCK, kGuardByte, false);
    if (!taken) return std::nullopt;
    mutex->alreadyExisted_ = *held;
    return mutex;
}

bool StartSingleCopy() {
    if (const auto folder = RuntimeFolder()) RemoveLocksOfGoneDevices(*folder);
    // Held until the process ends.
    static std::optional<Mutex> held;
    held = CreateMutex(MutexNameOfProgram());
    if (!held || !held->AlreadyExisted()) return true;
    const auto program = ExecutableOf("/proc/self/exe");
    if (!program) return true;
    const std::u16string folded = Folded(*program);
    for (int search = 1; search <= kSearches; ++search) {
        if (const auto window = FindEarlierCopy(folded)) {
            x11::Activate(*window);
            return false;
        }
        if (search < kSearches) Sleep(kSearchPause);
    }
    return true;
}

}  // namespace platform
