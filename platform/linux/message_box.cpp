#include "platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/linux/device.h"

namespace platform {

namespace {

// One box is one line: line breaks inside the text become spaces.
std::string OneLine(std::u16string_view caption, std::u16string_view text) {
    std::string line = linux_host::ToUtf8(caption) + ": " + linux_host::ToUtf8(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line + '\n';
}

}  // namespace

// Without a display the box is told on standard error and is dismissed at once.
int MessageBox(std::optional<WindowId>, std::u16string_view text, std::u16string_view caption,
               std::uint32_t) {
    static std::mutex lineLock;
    const std::string line = OneLine(caption, text);
    const std::lock_guard lock(lineLock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return IDOK;
}

}  // namespace platform
