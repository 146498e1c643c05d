#include "service/cycle.h"

#include <algorithm>
#include <limits>

#include "platform/process.h"
#include "store/processes.h"
#include "store/settings.h"

namespace service {

std::int32_t MemoryFigure(const platform::MemoryStatus& status) {
    // 64-bit throughout, so a machine larger than the device's 32-bit arithmetic allowed
    // gets its real figure.
    const std::uint64_t totalKb = status.dwTotalPhys >> 10;
    const std::uint64_t freePercent = 100 - std::min<std::uint32_t>(status.dwMemoryLoad, 100);
    const std::uint64_t figure = totalKb * freePercent / 100;
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(figure, std::numeric_limits<std::int32_t>::max()));
}

namespace {

std::int32_t RecordMemory(const store::NumberSetting& setting) {
    const std::int32_t figure = MemoryFigure(platform::GlobalMemoryStatus());
    store::WriteNumber(setting, figure);
    return figure;
}

std::u16string_view ChooseTool(const std::vector<std::u16string>& exceptions) {
    return store::AnyListedRunning(exceptions) ? kSqueezeToolPath : kPageoutToolPath;
}

bool RunTool(std::u16string_view path) {
    auto started = platform::CreateProcess(path);
    if (!started) return false;
    // Declared so that they close in this order: the process handle, then the thread's.
    platform::ThreadHandle thread = std::move(started->hThread);
    platform::ProcessHandle process = std::move(started->hProcess);
    started.reset();
    platform::WaitForSingleObject(process);
    return true;
}

}  // namespace

Cleaning CleanOnce(const std::vector<std::u16string>& exceptions) {
    Cleaning cleaning;
    cleaning.before = RecordMemory(store::kMemoryBefore);
    cleaning.tool = ChooseTool(exceptions);
    if (RunTool(cleaning.tool)) cleaning.after = RecordMemory(store::kMemoryAfter);
    return cleaning;
}

}  // namespace service
