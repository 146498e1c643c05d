/*
 * Decides which host folder serves as the device, and translates device paths and names to the
 * host's and back. OwnClues gathers the environment and the program's place, and LocateDevice
 * chooses from them without changing anything. FindOwnDevice then checks or makes the folder and
 * ends the program with status 2 if it cannot be used. OwnDevice keeps that result for the life of
 * the process, and DeviceRoot and HostPath build on it. Paths cross between UTF-16 and UTF-8
 * through ToUtf8 and FromUtf8, which carry host bytes that are not UTF-8 through unchanged.
 */
#include "platform/linux/device.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/linux/user_device.h"

namespace platform::linux_host {

namespace {

// Folds the ASCII letters alone, whatever the locale; other bytes must be equal.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

namespace fs = std::filesystem;

constexpr std::string_view kDeviceFolder = "vorlane";

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

[[noreturn]] void Refuse(const fs::path& root, std::string_view reason) {
    std::fprintf(stderr, "Cannot use the device \"%s\": %.*s\n", root.c_str(), static_cast<int>(reason.size()),
                 reason.data());
    std::exit(2);
}

DevicePlace FindOwnDevice() {
    const DeviceClues clues = OwnClues();
    const auto place = LocateDevice(clues);
    if (!place) {
        std::fprintf(stderr, "No device found: no home folder for the user's device; set VORLANE_DEVICE_ROOT.\n");
        std::exit(2);
    }
    // A named root must already be a device, while the user's own is made where needed. The third
    // kind gets no check: it was found by the Windows folder that the program runs from.
    if (place->kind == DeviceKind::Named) {
        if (const auto why = UnusableRoot(place->root)) Refuse(place->root, *why);
    } else if (place->kind == DeviceKind::PerUser) {
        if (const auto why = MakeUserDevice(place->root, clues.program.parent_path())) Refuse(place->root, *why);
    }
    return *place;
}

// U+20AC, for example, becomes the three bytes E2 82 AC. Surrogates are not looked for here; the
// caller must not pass them.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Length of the well-formed UTF-8 sequence at `s`, decoding it into `c`; 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t DecodeUtf8(std::string_view s, char32_t& c) {
    // Needs at least one byte in `s`. `c` may have been changed even when the result is 0.
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t length = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        // `min` is the smallest value that needs this length. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80, and is turned down.
        length = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

// The named root comes first, then the program's own place, then the user's data folder. None is
// returned only when that last step has no absolute folder to start from.
std::optional<DevicePlace> LocateDevice(const DeviceClues& clues) {
    if (!clues.namedRoot.empty()) {
        // An absolute named root replaces the working folder in this join; a relative one is taken
        // from it.
        auto root = (clues.workingFolder / clues.namedRoot).lexically_normal();
        // One spelling for one folder: "/srv/dev/" is "/srv/dev".
        if (root.has_relative_path() && !root.has_filename()) root = root.parent_path();
        return DevicePlace{root, DeviceKind::Named};
    }
    const auto folder = clues.program.parent_path();
    // A program at /x/Windows/app.exe belongs to the device /x.
    if (EqualsIgnoringCase(folder.filename().string(), "Windows")) {
        return DevicePlace{folder.parent_path(), DeviceKind::OwnRoot};
    }
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    fs::path data = clues.dataHome;
    if (!data.is_absolute()) {
        if (clues.home.empty() || !fs::path(clues.home).is_absolute()) return std::nullopt;
        data = fs::path(clues.home) / ".local" / "share";
    }
    return DevicePlace{(data / kDeviceFolder).lexically_normal(), DeviceKind::PerUser};
}

std::string UserHome() {
    // Goes by the effective user, and gives an empty text when that user has no entry.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : std::string();
}

DeviceClues OwnClues() {
    DeviceClues clues{Variable("VORLANE_DEVICE_ROOT"), Variable("XDG_DATA_HOME"), Variable("HOME"), {}, {}};
    if (clues.home.empty()) clues.home = UserHome();
    std::error_code error;
    // On failure the path is empty, so its folder does not match "Windows" and the choice falls to
    // the user's device unless a root is named.
    clues.program = fs::read_symlink("/proc/self/exe", error);
    clues.workingFolder = fs::current_path(error);
    return clues;
}

// The result is the reason against the folder, so no value means that it can be used.
std::optional<std::string> UnusableRoot(const fs::path& root) {
    std::error_code error;
    const auto status = fs::status(root, error);
    if (!fs::exists(status)) return "no such folder";
    if (!fs::is_directory(status)) return "not a folder";
    if (!fs::is_directory(root / "Windows", error)) return "it has no Windows folder";
    return std::nullopt;
}

const DevicePlace& OwnDevice() {
    // Initialised on the first call, once even with several threads; later changes to the
    // environment have no effect on it.
    static const DevicePlace place = FindOwnDevice();
    return place;
}

const std::filesystem::path& DeviceRoot() { return OwnDevice().root; }

// Takes absolute device paths only: \Windows\a.exe becomes <root>/Windows/a.exe, and a single
// backslash the root itself. Whether the file exists is not looked at.
std::optional<std::filesystem::path> HostPath(std::u16string_view devicePath) {
    if (devicePath.empty() || devicePath.front() != u'\\') return std::nullopt;
    std::filesystem::path path = DeviceRoot();
    std::size_t start = 1;
    while (start <= devicePath.size()) {
        std::size_t end = devicePath.find(u'\\', start);
        if (end == std::u16string_view::npos) end = devicePath.size();
        const auto part = devicePath.substr(start, end - start);
        // These parts would mean something else to the host: dots would step through folders, a
        // slash would split one name into two, and a zero would cut the path short.
        if (part == u"." || part == u".." || part.find(u'/') != std::u16string_view::npos ||
            part.find(u'\0') != std::u16string_view::npos) {
            return std::nullopt;
        }
        // Doubled and trailing backslashes give empty parts, which are skipped.
        if (!part.empty()) path /= ToUtf8(part);
        start = end + 1;
    }
    return path;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600. Pairs are
        // tested first, so a low half that belongs to one is not taken for a lone unit below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out.push_back(static_cast<char>(u - 0xDC00));  // a host byte that was not UTF-8
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Other lone surrogates have no UTF-8 form and become the replacement character, so
            // they do not survive the way back.
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t c = 0;
        std::size_t length = DecodeUtf8(bytes, c);
        if (length == 0) {
            // ASCII bytes always decode, so the byte here is 0x80 or more and the unit lies in
            // DC80 to DCFF, the range that ToUtf8 turns back into the same byte. FF becomes DCFF,
            // and decoding resumes at the next byte.
            out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[0])));
            length = 1;
        } else if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

}  // namespace platform::linux_host
