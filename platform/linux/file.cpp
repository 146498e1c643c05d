/*
 * Lists a host folder one matching entry at a time. FindFirstFile splits the pattern at its last
 * backslash, opens the folder and returns a handle; FindNextFile goes on from there. Both work
 * through ReadNext, so the directory stream and the mask in the handle are the whole state of a
 * search. Entries come in the order readdir gives them, unsorted.
 */
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/handle_members.h"
#include "platform/linux/device.h"
#include "platform/text.h"

namespace platform {

struct FindImpl {
    struct DirCloser {
        void operator()(DIR* open) const { ::closedir(open); }
    };
    std::unique_ptr<DIR, DirCloser> dir;
    std::u16string mask;
};

template class Handle<FindImpl>;

namespace {

std::uint32_t Attributes(int dirFd, const dirent& item) {
    unsigned char type = item.d_type;
    if (type == DT_UNKNOWN) {
        struct stat info {};
        // Some file systems leave the type unknown. Links are not followed, so that one is
        // reported as itself even when its target is missing.
        if (::fstatat(dirFd, item.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return 0;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) return FILE_ATTRIBUTE_DIRECTORY;
    if (type == DT_LNK) return FILE_ATTRIBUTE_REPARSE_POINT;
    return FILE_ATTRIBUTE_NORMAL;
}

bool IsDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The next entry that matches the mask; false at the end of the folder.
bool ReadNext(FindHandle::Impl& find, FindData& data) {
    while (const dirent* item = ::readdir(find.dir.get())) {
        if (IsDotOrDotDot(item->d_name)) continue;
        auto name = linux_host::FromUtf8(item->d_name);
        if (!platform::MatchesMask(find.mask, name)) continue;
        const auto attributes = Attributes(::dirfd(find.dir.get()), *item);
        if (attributes == 0) continue;  // gone since the folder was read
        data.dwFileAttributes = attributes;
        data.cFileName = std::move(name);
        return true;
    }
    return false;
}

}  // namespace

std::optional<FindHandle> FindFirstFile(std::u16string_view pattern, FindData& data) {
    const auto separator = pattern.rfind(u'\\');
    if (separator == std::u16string_view::npos || separator + 1 == pattern.size()) return std::nullopt;
    // For "\*" the part before the separator is empty, so the root is named by its backslash;
    // "\Find\*" gives "\Find".
    const auto folder = separator == 0 ? std::u16string_view(u"\\") : pattern.substr(0, separator);
    const auto hostFolder = linux_host::HostPath(folder);
    if (!hostFolder) return std::nullopt;
    auto find = std::make_unique<FindHandle::Impl>();
    find->dir.reset(::opendir(hostFolder->c_str()));
    if (!find->dir) return std::nullopt;
    find->mask = pattern.substr(separator + 1);
    // The first match is read before a handle exists, so a caller that gets one also has `data`
    // filled.
    if (!ReadNext(*find, data)) return std::nullopt;
    return FindHandle(std::move(find));
}

bool FindNextFile(FindHandle& find, FindData& data) {
    return ReadNext(find.impl(), data);
}

}  // namespace platform
