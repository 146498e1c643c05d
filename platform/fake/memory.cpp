/*
 * Plays the device's memory: status and system figures come from values that tests set, and
 * allocations are bookkeeping against a heap budget. CommitAlloc hands out a number as a block and
 * enters its size in a table, which CommitFree uses to give the same amount back. The calls are
 * logged and the requests kept, so a test can see what was asked for and in what order.
 */
#include "platform/memory.h"

#include "platform/fake/state.h"

namespace {

using fake::detail::Device;

// No request beyond this is ever granted, so the fake never claims to hold absurd sizes.
constexpr std::uint64_t kLargestBlock = std::uint64_t{1} << 40;

// Blocks are numbers, never memory: a test may ask for more than this machine has.
constexpr std::uintptr_t kBlockSpacing = 0x1000;

// Not reset with the device, so that a block from before a Reset is never mistaken for
// one given after it.
std::uintptr_t nextBlock = 0x10000000;

// Refuses zero bytes. The check of use against budget must come before the subtraction, because
// SetHeapBudget may lower the budget below what is in use: with 100 in use and a budget of 60, the
// unsigned 60 - 100 would wrap to a huge allowance.
bool Grantable(const Device& device, std::uint64_t bytes) {
    return bytes > 0 && bytes <= kLargestBlock && device.heapInUse <= device.heapBudget &&
           bytes <= device.heapBudget - device.heapInUse;
}

}  // namespace

namespace platform {

MemoryStatus GlobalMemoryStatus() {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "GlobalMemoryStatus");
    // Queued statuses are used up first, one for each call, in the order queued; after that the
    // set status is given every time.
    if (device.memoryQueue.empty()) return device.memoryStatus;
    const MemoryStatus status = device.memoryQueue.front();
    device.memoryQueue.pop_front();
    return status;
}

SystemInfo GetSystemInfo() {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "GetSystemInfo");
    return device.systemInfo;
}

void ForcePageout() {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "ForcePageout");
    ++device.pageouts;
}

void* CommitAlloc(std::uint64_t bytes) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "CommitAlloc " + std::to_string(bytes));
    const bool granted = Grantable(device, bytes);
    // Refused requests are recorded too, with granted false.
    device.allocations.push_back({bytes, granted});
    if (!granted) return nullptr;
    const std::uintptr_t block = nextBlock;
    nextBlock += kBlockSpacing;
    device.blocks.emplace(block, bytes);
    device.heapInUse += bytes;
    return reinterpret_cast<void*>(block);
}

void CommitFree(void* block) {
    if (!block) return;
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    const auto it = device.blocks.find(reinterpret_cast<std::uintptr_t>(block));
    // A freed block leaves the table, so freeing it a second time also ends here.
    if (it == device.blocks.end()) fake::detail::Fail("CommitFree of a block the device never gave");
    fake::detail::Log(device, "CommitFree " + std::to_string(it->second));
    device.heapInUse -= it->second;
    device.blocks.erase(it);
}

}  // namespace platform

namespace fake {

void SetMemoryStatus(platform::MemoryStatus status) {
    auto lock = detail::Lock();
    detail::State().memoryStatus = status;
}

void QueueMemoryStatus(platform::MemoryStatus status) {
    auto lock = detail::Lock();
    detail::State().memoryQueue.push_back(status);
}

void SetSystemInfo(platform::SystemInfo info) {
    auto lock = detail::Lock();
    detail::State().systemInfo = info;
}

// Blocks already given stay given; a budget below their sum only refuses new requests until enough
// is freed.
void SetHeapBudget(std::uint64_t bytes) {
    auto lock = detail::Lock();
    detail::State().heapBudget = bytes;
}

std::vector<Allocation> Allocations() {
    auto lock = detail::Lock();
    return detail::State().allocations;
}

std::uint64_t HeapInUse() {
    auto lock = detail::Lock();
    return detail::State().heapInUse;
}

std::size_t PageoutCount() {
    auto lock = detail::Lock();
    return detail::State().pageouts;
}

}  // namespace fake
