#include "platform/linux/user_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/linux/registry_file.h"
#include "platform/linux/unique_fd.h"

namespace platform::linux_host {

namespace {

namespace fs = std::filesystem;

// Windows is made under this name and then renamed, so that it never stands half made.
constexpr const char* kWindowsBeingMade = ".Windows.new";

// The folders beside Windows that a new device has, as the handheld has them.
constexpr std::array<const char*, 2> kDeviceFolders = {"Program Files", "My Documents"};

constexpr std::u16string_view kServiceKey = u"SOFTWARE\\Apps\\Vorlane\\";

std::string Failure(std::string_view what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// A folder of the user's only; true when it is there now.
bool MakeFolder(const fs::path& folder) { return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST; }

bool HasWindows(const fs::path& root) {
    std::error_code error;
    return fs::is_directory(root / "Windows", error);
}

bool WriteFirstRegistry(const fs::path& windows) {
    const std::u16string settings = std::u16string(kServiceKey) + u"Settings";
    const std::u16string watch = std::u16string(kServiceKey) + u"Memory_Watch";
    const std::u16string exceptions = std::u16string(kServiceKey) + u"Exept";
    const std::u16string watched = std::u16string(kServiceKey) + u"ExeptBack";
    const std::array<FirstValue, 4> values = {{{settings, u"Time", u"15"}, {watch, {}, {}}, {exceptions, {}, {}},
                                               {watched, {}, {}}}};
    return CreateRegistry(windows / "registry.db", values);
}

// Windows with its registry and a link to each installed program, made aside.
std::optional<std::string> MakeWindowsAside(const fs::path& aside, const fs::path& programFolder) {
    std::error_code error;
    fs::remove_all(aside, error);  // what an interrupted start left
    if (!MakeFolder(aside)) return Failure("cannot make " + aside.string(), errno);
    for (const char* program : kInstalledPrograms) {
        const fs::path installed = programFolder / program;
        if (!fs::exists(installed, error)) continue;
        fs::create_symlink(installed, aside / program, error);
        if (error) return "cannot link " + installed.string() + ": " + error.message();
    }
    if (!WriteFirstRegistry(aside)) return "cannot make its registry in " + aside.string();
    return std::nullopt;
}

// Called with the device's folder locked: no other program makes it at the same time.
std::optional<std::string> MakeLocked(const fs::path& root, const fs::path& programFolder) {
    if (HasWindows(root)) return std::nullopt;
    const fs::path aside = root / kWindowsBeingMade;
    if (auto why = MakeWindowsAside(aside, programFolder)) return why;
    for (const char* folder : kDeviceFolders) {
        if (!MakeFolder(root / folder)) return Failure("cannot make " + (root / folder).string(), errno);
    }
    if (::rename(aside.c_str(), (root / "Windows").c_str()) != 0) {
        return Failure("cannot make " + (root / "Windows").string(), errno);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> MakeUserDevice(const fs::path& root, const fs::path& programFolder) {
    if (HasWindows(root)) return std::nullopt;
    std::error_code error;
    fs::create_directories(root.parent_path(), error);
    if (error) return "cannot make " + root.parent_path().string() + ": " + error.message();
    if (!MakeFolder(root)) return Failure("cannot make the folder", errno);
    const UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return Failure("cannot open the folder", errno);
    int locked;
    do {
        locked = ::flock(folder.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return Failure("cannot lock the folder", errno);
    auto why = MakeLocked(root, programFolder);
    if (!why) ::fsync(folder.get());
    return why;  // the lock goes with the descriptor
}

}  // namespace platform::linux_host
