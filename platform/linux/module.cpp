#include "platform/module.h"

#include <fcntl.h>
#include <limits.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "platform/linux/device.h"
#include "platform/linux/procfs.h"

namespace platform {

namespace {

std::filesystem::path OwnExecutable() {
    std::array<char, PATH_MAX> buffer;
    if (const auto path = linux_host::ReadExecutablePath(AT_FDCWD, "/proc/self/exe", buffer)) {
        return std::filesystem::path(*path);
    }
    return program_invocation_name;
}

std::u16string DevicePath(const std::filesystem::path& relative) {
    std::u16string path;
    for (const auto& part : relative) path += u'\\' + linux_host::FromUtf8(part.native());
    return path;
}

}  // namespace

std::u16string GetModuleFileName() {
    const auto exe = OwnExecutable();
    std::error_code error;
    // The executable's path has its links resolved, so the root is compared resolved too.
    auto root = std::filesystem::weakly_canonical(linux_host::DeviceRoot(), error);
    if (error) root = linux_host::DeviceRoot();
    const auto relative = exe.lexically_relative(root);
    if (!relative.empty() && *relative.begin() != "..") return DevicePath(relative);
    // An installed program is on the device through its link in Windows.
    const auto linked = std::filesystem::path("Windows") / exe.filename();
    if (std::filesystem::equivalent(root / linked, exe, error)) return DevicePath(linked);
    return DevicePath(exe.filename());
}

}  // namespace platform
