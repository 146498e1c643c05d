// The running program as the device names it.
#pragma once

#include <string>

namespace platform {

// The device path of the running program's executable ("\Windows\VorlaneCfg.exe").
std::u16string GetModuleFileName();

}  // namespace platform
