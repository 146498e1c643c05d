#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/linux/device.h"

namespace platform {

struct FindHandle::Impl {
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, DirCloser> dir;
    std::u16string mask;
};

FindHandle::FindHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FindHandle::FindHandle(FindHandle&&) noexcept = default;
FindHandle& FindHandle::operator=(FindHandle&&) noexcept = default;
FindHandle::~FindHandle() = default;

namespace {

// Letter case folded as the device's file system folds it: Latin and Cyrillic.
char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    if (c >= u'\u0410' && c <= u'\u042F') return static_cast<char16_t>(c + 0x20);  // А..Я
    if (c >= u'\u0400' && c <= u'\u040F') return static_cast<char16_t>(c + 0x50);  // Ѐ..Џ
    return c;
}

// The rest of a mask that is "." followed only by stars, which as on the device also
// matches a name without an extension: "*.*" is every name, "readme.*" names "readme".
bool IsAnyExtension(std::u16string_view rest) {
    return !rest.empty() && rest.front() == u'.' &&
           rest.find_first_not_of(u'*', 1) == std::u16string_view::npos;
}

// * matches any run of characters, ? any one character, letter case aside.
bool MatchesMask(std::u16string_view mask, std::u16string_view name) {
    std::size_t m = 0;
    std::size_t n = 0;
    std::size_t star = std::u16string_view::npos;  // the last star seen, for backtracking
    std::size_t starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            star = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == u'?' || FoldCase(mask[m]) == FoldCase(name[n]))) {
            ++m;
            ++n;
        } else if (star != std::u16string_view::npos) {
            m = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    const auto rest = mask.substr(std::min(mask.find_first_not_of(u'*', m), mask.size()));
    return rest.empty() || IsAnyExtension(rest);
}

std::uint32_t Attributes(int dirFd, const dirent& item) {
    unsigned char type = item.d_type;
    if (type == DT_UNKNOWN) {
        struct stat info {};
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
        if (!MatchesMask(find.mask, name)) continue;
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
    const auto folder = separator == 0 ? std::u16string_view(u"\\") : pattern.substr(0, separator);
    const auto hostFolder = linux_host::HostPath(folder);
    if (!hostFolder) return std::nullopt;
    auto find = std::make_unique<FindHandle::Impl>();
    find->dir.reset(::opendir(hostFolder->c_str()));
    if (!find->dir) return std::nullopt;
    find->mask = pattern.substr(separator + 1);
    if (!ReadNext(*find, data)) return std::nullopt;
    return FindHandle(std::move(find));
}

bool FindNextFile(FindHandle& find, FindData& data) {
    return ReadNext(find.impl(), data);
}

}  // namespace platform
