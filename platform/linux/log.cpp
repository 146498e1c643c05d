// The log is standard error: a terminal shows it, and a service manager files each line in
// its journal under the program's name. Lines carry no priority prefix, which a terminal
// would show as it stands.
#include "platform/log.h"

#include <string>

#include "platform/linux/device.h"
#include "platform/linux/standard_error.h"
#include "platform/text.h"

namespace platform {

void LogLine(std::u16string_view line) { linux_host::WriteStandardError(linux_host::ToUtf8(OneLogLine(line)) + '\n'); }

std::u16string DeviceLocation() { return linux_host::FromUtf8(linux_host::DeviceRoot().string()); }

}  // namespace platform
