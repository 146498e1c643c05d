/*
 * Answers --help and --version on standard output and reports on standard error when there is no
 * display. AnswerHelpOrVersion picks the text and the Write helpers put it out piece by piece. The
 * help also tells which device the program would use, worked out afresh from the clues, so that
 * asking for help neither makes a device nor ends the program for want of one.
 */
#include "platform/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/linux/device.h"
#include "platform/linux/display_named.h"
#include "vorlane_version.h"

namespace platform {

namespace {

void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::string DeviceLine() {
    const auto place = linux_host::LocateDevice(linux_host::OwnClues());
    if (!place) return "Device: none (an installed program needs a home folder)\n";
    std::string line = "Device: " + place->root.string();
    switch (place->kind) {
        case linux_host::DeviceKind::Named:
            return line + " (named by VORLANE_DEVICE_ROOT)\n";
        case linux_host::DeviceKind::OwnRoot:
            return line + " (the device whose Windows folder holds this program)\n";
        case linux_host::DeviceKind::PerUser:
            return line + " (this user's device, made on first start)\n";
    }
    return line + "\n";
}

void WriteHelp(const ProgramHelp& help) {
    Write("Usage: ");
    Write(help.name);
    Write(" ");
    Write(help.usage);
    Write("\n\n");
    Write(help.description);
    Write("\n");
    Write(DeviceLine());
    Write("VORLANE_DEVICE_ROOT names another device.\n\nExit status:\n");
    Write(help.exitStatuses);
}

void WriteVersion(const ProgramHelp& help) {
    Write(help.name);
    Write(" (Vorlane) ");
    Write(linux_host::kVersion);
    Write("\n");
}

}  // namespace

// Looks at the first argument alone. No value means that the caller goes on with its normal work;
// otherwise the value is the exit status, 1 when the final flush of standard output fails.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, const ProgramHelp& help) {
    if (argc < 2) return std::nullopt;
    const std::string_view first = argv[1];
    if (first == "--help") {
        WriteHelp(help);
    } else if (first == "--version") {
        WriteVersion(help);
    } else {
        return std::nullopt;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

bool HaveDisplay(const ProgramHelp& help) {
    if (linux_host::DisplayNamed()) return true;
    // The name is a view that need not end in a zero byte, so its length goes along as the
    // precision.
    std::fprintf(stderr, "%.*s: no display to show the window on: set DISPLAY or WAYLAND_DISPLAY.\n",
                 static_cast<int>(help.name.size()), help.name.data());
    return false;
}

}  // namespace platform
