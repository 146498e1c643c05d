#include "config/scan.h"

#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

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

void ListFiles(std::u16string_view pattern, const FoundFile& found) {
    platform::FindData entry;
    auto find = platform::FindFirstFile(pattern, entry);
    for (bool more = find.has_value(); more; more = platform::FindNextFile(*find, entry)) {
        if ((entry.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) found(entry.cFileName);
    }
}

// One enumeration of `folder` (which ends in a separator) serves both passes: every
// subfolder is scanned at once while it stays open, and the files that match `mask` are
// handed on when all of them are done, in the order the folder gave them, as a second
// enumeration of the folder with the mask would give them. False when the folder cannot be
// enumerated.
bool ScanFolder(std::u16string_view folder, std::u16string_view mask, const FoundFile& found) {
    std::u16string every(folder);
    every += kEveryEntry;
    platform::FindData entry;
    auto find = platform::FindFirstFile(every, entry);
    if (!find) return false;
    std::vector<std::u16string> files;
    for (bool more = true; more; more = platform::FindNextFile(*find, entry)) {
        if ((entry.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
            if (platform::MatchesMask(mask, entry.cFileName)) files.push_back(std::move(entry.cFileName));
            continue;
        }
        if (!IsFolderToEnter(entry)) continue;
        const std::size_t length = folder.size() + entry.cFileName.size() + 1 + mask.size();
        if (!Fits(length)) continue;
        std::u16string pattern;
        pattern.reserve(length);
        pattern.append(folder).append(entry.cFileName).append(1, u'\\').append(mask);
        Scan(pattern, found);
    }
    find.reset();
    for (const std::u16string& file : files) found(file);
    return true;
}

}  // namespace

void Scan(std::u16string_view pattern, const FoundFile& found) {
    if (pattern.empty() || !Fits(pattern.size())) return;
    const std::size_t separator = pattern.find_last_of(u"\\/");
    // Only device paths name a folder; a pattern ending in a separator names no files.
    if (separator == std::u16string_view::npos || separator + 1 == pattern.size()) return;
    const auto folder = pattern.substr(0, separator + 1);
    const auto mask = pattern.substr(separator + 1);
    // A folder whose every-entry pattern would not fit a path buffer is not gone into; its
    // own files are still listed.
    if (Fits(folder.size() + kEveryEntry.size())) {
        ScanFolder(folder, mask, found);
    } else {
        ListFiles(pattern, found);
    }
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
