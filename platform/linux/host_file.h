// Files of the host that a tool writes for its user, such as an exported .reg file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_host {

// Replaces the file with `bytes` at once, so that a failure leaves the old file whole: the
// bytes go to a new file made beside it (exclusively: never through a link that is there)
// and that is renamed over it. The old file's permissions are kept; a new file gets the
// umask's. A symbolic link is written at the file it points to, as editors do, unless it is
// one that the kernel would not follow either: in a folder that everyone may write to and
// that keeps the sticky bit, a link owned by neither this user nor the folder's owner.
// What went wrong, or none.
std::optional<std::string> ReplaceFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform::linux_host
