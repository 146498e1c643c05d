// Memory status, system information and the release calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Quantities are bytes in the platform's native width.
struct MemoryStatus {
    std::uint32_t dwMemoryLoad = 0;  // percent of physical memory in use, 0..100
    std::uint64_t dwTotalPhys = 0;
    std::uint64_t dwAvailPhys = 0;
};

struct SystemInfo {
    std::uint32_t dwPageSize = 0;
    std::uint32_t dwAllocationGranularity = 0;
};

MemoryStatus GlobalMemoryStatus();

SystemInfo GetSystemInfo();

// Asks the kernel to page out what it can discard.
void ForcePageout();

// A block whose memory is really committed (every page backed), or null when the request
// exceeds the memory available at this moment; never a reason for the system to kill
// a process.
void* CommitAlloc(std::uint64_t bytes);
void CommitFree(void* block);

// Makes this process the first the system ends when memory runs out, so that a program
// that takes memory on purpose is the one to go.
void VolunteerForOomKill();

}  // namespace platform
