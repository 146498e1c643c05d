/*
 * Records the lines a program logs, both as device events and as a list that tests read back.
 */
#include "platform/log.h"

#include "platform/fake/state.h"
#include "platform/text.h"

namespace platform {

void LogLine(std::u16string_view line) {
    auto lock = fake::detail::Lock();
    fake::detail::Device& device = fake::detail::State();
    const std::u16string one = OneLogLine(line);
    // The event is logged even when the log is broken; only the list of lines then misses the
    // line.
    fake::detail::Log(device, "Log " + fake::detail::ToUtf8(one));
    if (!device.logBroken) device.logLines.push_back(one);
}

std::u16string DeviceLocation() { return std::u16string(fake::kDeviceLocation); }

}  // namespace platform

namespace fake {

std::vector<std::u16string> LogLines() {
    auto lock = detail::Lock();
    return detail::State().logLines;
}

void SetLogBroken(bool broken) {
    auto lock = detail::Lock();
    detail::State().logBroken = broken;
}

}  // namespace fake
