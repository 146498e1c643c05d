#include "config/scan.h"

#include "platform/file.h"
#include "platform/process.h"

namespace config {

namespace {

constexpr std::u16string_view kEveryEntry = u"*.*";

bool Fits(std::size_t length) { return length < kMaxPath; }

// Folders that the scan goes into: not the folder itself or its parent, should a file
// system report them, and not a link, which could lead back up or out of the device.
bool IsFolderToEnter(const platform::FindData& entry) {
    if ((entry.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if ((entry.dwFileAttributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    return entry.cFileName != u"." && entry.cFileName != u"..";
}

// Every subfolder of `folder` (which ends in a separator), scanned at once while this
// folder's enumeration stays open.
void ScanFolders(std::u16string_view folder, std::u16string_view mask, const FoundFile& found) {
    std::u16string every(folder);
    every += kEveryEntry;
    if (!Fits(every.size())) return;
    platform::FindData entry;
    auto find = platform::FindFirstFile(every, entry);
    for (bool more = find.has_value(); more; more = platform::FindNextFile(*find, entry)) {
        if (!IsFolderToEnter(entry)) continue;
        const std::size_t length = folder.size() + entry.cFileName.size() + 1 + mask.size();
        if (!Fits(length)) continue;
        std::u16string pattern;
        pattern.reserve(length);
        pattern.append(folder).append(entry.cFileName).append(1, u'\\').append(mask);
        Scan(pattern, found);
    }
}

void ListFiles(std::u16string_view pattern, const FoundFile& found) {
    platform::FindData entry;
    auto find = platform::FindFirstFile(pattern, entry);
    for (bool more = find.has_value(); more; more = platform::FindNextFile(*find, entry)) {
        if ((entry.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) found(entry.cFileName);
    }
}

}  // namespace

void Scan(std::u16string_view pattern, const FoundFile& found) {
    if (pattern.empty() || !Fits(pattern.size())) return;
    const std::size_t separator = pattern.find_last_of(u"\\/");
    // Only device paths name a folder; a pattern ending in a separator names no files.
    if (separator == std::u16string_view::npos || separator + 1 == pattern.size()) return;
    const auto folder = pattern.substr(0, separator + 1);
    const auto mask = pattern.substr(separator + 1);
    ScanFolders(folder, mask, found);
    ListFiles(pattern, found);
}

std::vector<std::u16string> RunningProcessNames() {
    std::vector<std::u16string> names;
    auto snapshot = platform::CreateToolhelp32Snapshot();
    if (!snapshot) return names;
    platform::ProcessEntry entry;
    for (bool more = platform::Process32First(*snapshot, entry); more;
         more = platform::Process32Next(*snapshot, entry)) {
        names.push_back(entry.szExeFile);
    }
    return names;
}

}  // namespace config
