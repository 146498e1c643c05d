// The process table and process control.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/handle.h"

namespace platform {

// One row of the process table. `startTime` tells apart two processes that had the same
// id at different moments, and `identity`, where the platform has one (else 0), also two
// that had it within one tick of the start time's clock; they mean nothing outside the
// platform.
struct ProcessEntry {
    std::uint32_t th32ProcessID = 0;
    std::uint64_t startTime = 0;
    std::uint64_t identity = 0;
    std::u16string szExeFile;  // executable file name with extension, no folder
};

// A snapshot of the process table (CreateToolhelp32Snapshot without heap lists); closing
// it is CloseToolhelp32Snapshot. Move-only.
struct SnapshotImpl;
using Snapshot = Handle<SnapshotImpl>;

std::optional<Snapshot> CreateToolhelp32Snapshot();

// The same snapshot less every process that bears none of `names`: the rest as the full
// snapshot shows them, in its order. It names only the processes whose names may be among
// them, so that it costs little more than listing the table.
std::optional<Snapshot> CreateToolhelp32Snapshot(std::span<const std::u16string> names);

// Process32First restarts the walk at the first entry of the same snapshot.
bool Process32First(Snapshot& snapshot, ProcessEntry& entry);
bool Process32Next(Snapshot& snapshot, ProcessEntry& entry);

// A handle to a process; closing it is CloseHandle. Move-only.
struct ProcessImpl;
using ProcessHandle = Handle<ProcessImpl>;

// The primary thread of a created process; closing it is CloseHandle. Move-only.
struct ThreadImpl;
using ThreadHandle = Handle<ThreadImpl>;

// Opens the process that the entry describes; none when it has ended since the snapshot
// (also when its id now belongs to another process, or its program was replaced) or
// cannot be opened.
std::optional<ProcessHandle> OpenProcess(const ProcessEntry& entry);

// Whether this user may signal the process (it is the user's own, or the user is
// privileged). A process that it may not is passed over where the first process of a
// name is looked for, so that another user's process never shields the user's own.
bool MaySignal(const ProcessEntry& entry);

// Whether the process runs this device's program `devicePath` ("\Windows\Vorlane.exe")
// on this device: it is this user's, started from that file, and its device is this one.
// Where several devices share one process table, a program of another device, or another
// user's program of the same name, is none of this device's.
bool RunsDeviceProgram(const ProcessEntry& entry, std::u16string_view devicePath);

// The first process of a fresh snapshot named `name` that runs this device's program
// `devicePath` (RunsDeviceProgram); none when none runs.
std::optional<ProcessEntry> WalkForDeviceProgram(std::u16string_view name, std::u16string_view devicePath);

// What WalkForDeviceProgram finds. A back end may keep the process found in view while it
// runs the program, so that asking again costs far less than a walk of the table.
std::optional<ProcessEntry> FindDeviceProgram(std::u16string_view name, std::u16string_view devicePath);

// Ends an opened process only while it is still the one the snapshot saw.
bool TerminateProcess(ProcessHandle& process, std::uint32_t exitCode);

struct ProcessInformation {
    ProcessHandle hProcess;
    ThreadHandle hThread;
    std::uint32_t dwProcessId = 0;
};

// CreateProcess of a program given by its device path ("\Windows\Hibernate.exe"), with no
// command line; none when the file does not exist or cannot be started.
std::optional<ProcessInformation> CreateProcess(std::u16string_view applicationName);

// WaitForSingleObject(process, INFINITE): returns once the process has ended.
void WaitForSingleObject(ProcessHandle& process);

}  // namespace platform
