#include "platform/linux/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "platform/linux/unique_fd.h"

namespace platform::linux_host {

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::string Reason(int error) {
    return std::strerror(error);
}

fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// The kernel's rule for links in shared folders (fs.protected_symlinks); renaming over the
// file a link names would go round it.
bool MayFollow(const fs::path& link, const struct stat& linkStatus) {
    struct stat folder {};
    if (::stat(FolderOf(link).c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == folder.st_uid;
}

// The file at the end of the links that `file` may be; or why it is not written.
std::variant<fs::path, std::string> RealFile(fs::path file) {
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat status {};
        if (::lstat(file.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return file;
        if (!MayFollow(file, status)) return file.string() + " is a link of another user in a shared folder";
        std::error_code error;
        const fs::path target = fs::read_symlink(file, error);
        if (error) return error.message();
        file = target.is_absolute() ? target : FolderOf(file) / target;
    }
    return Reason(ELOOP);
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The permissions the new file gets; or why the old one is not replaced.
std::variant<mode_t, std::string> ModeFor(const fs::path& target) {
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        if (errno == ENOENT) return NewFileMode();
        return Reason(errno);
    }
    if (!S_ISREG(old.st_mode)) return target.string() + " is not a regular file";
    return static_cast<mode_t>(old.st_mode & 0777);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void SyncFolder(const fs::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

}  // namespace

std::optional<std::string> ReplaceFile(const fs::path& file, std::string_view bytes) {
    const auto real = RealFile(file);
    if (const auto* problem = std::get_if<std::string>(&real)) return *problem;
    const fs::path& target = std::get<fs::path>(real);
    const auto mode = ModeFor(target);
    if (const auto* problem = std::get_if<std::string>(&mode)) return *problem;

    // mkostemp opens with O_CREAT | O_EXCL, which never follows a link and never opens a
    // file that is there already.
    std::string temporary = target.string() + ".XXXXXX";
    bool written = false;
    int error = 0;
    {
        const UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
        if (!fd) return Reason(errno);
        written = ::fchmod(fd.get(), std::get<mode_t>(mode)) == 0 && WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), target.c_str()) == 0) {
        SyncFolder(FolderOf(target));
        return std::nullopt;
    }
    if (written) error = errno;
    ::unlink(temporary.c_str());
    return Reason(error);
}

}  // namespace platform::linux_host
