/*
 * Holds the one in-memory device that the fake platform calls share, with the text and path
 * helpers they use. State gives the device and Lock the mutex over it; Reset, Events and
 * ClearEvents take the lock before they touch the device. The count of open handles stands apart
 * as an atomic, read without the lock.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/fake/state.h"
#include "platform/text.h"

namespace fake::detail {

namespace {

std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}

void AppendUtf8(std::string& out, char32_t c) {
    auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

Device& State() {
    static Device device;
    return device;
}

// The caller owns the returned lock and must keep it in a variable while it uses State. The mutex
// is not recursive, so a thread that holds it must not call Reset, Events or ClearEvents.
std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(Mutex()); }

std::atomic<std::size_t>& HandleCount() {
    static std::atomic<std::size_t> count{0};
    return count;
}

// Takes no lock itself.
void Log(Device& device, std::string line) { device.events.push_back(std::move(line)); }

// A lone surrogate is written as its own three bytes so that no event line loses a unit.
std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

Folded Fold(std::u16string_view text) { return platform::FoldCase(text); }

// Empty parts are dropped, so "\a\\b\" gives "a" and "b", and "\" gives nothing.
std::vector<std::u16string> SplitPath(std::u16string_view path) {
    std::vector<std::u16string> parts;
    while (!path.empty()) {
        const std::size_t end = path.find(u'\\');
        const std::u16string_view part = path.substr(0, end);
        if (!part.empty()) parts.emplace_back(part);
        if (end == std::u16string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return parts;
}

void Fail(std::string_view message) {
    // The view need not end in a NUL, so its length bounds the print.
    std::fprintf(stderr, "fake device: %.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

}  // namespace fake::detail

namespace fake {

void Reset() {
    auto lock = detail::Lock();
    // Leaves HandleCount as it is, so handles still open stay counted.
    detail::State() = detail::Device{};
}

std::vector<std::string> Events() {
    auto lock = detail::Lock();
    return detail::State().events;
}

void ClearEvents() {
    auto lock = detail::Lock();
    detail::State().events.clear();
    detail::State().logLines.clear();
}

std::size_t OpenHandles() { return detail::HandleCount().load(); }

}  // namespace fake
