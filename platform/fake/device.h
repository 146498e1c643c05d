// The in-memory device behind platform/fake: a test sets it up, runs system code against
// it through the ordinary platform calls, and reads back what happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace fake {

// Empties the device: no keys, no processes, no windows, no files, no boxes, clock at 0,
// nothing recorded; memory 64 MiB total, 32 MiB free, load 50 %, 4 KiB pages, 64 KiB
// granules, an unlimited heap; no dialog user, and dialogs can be created.
void Reset();

// --- Everything notable that the device was asked to do, in order, as short lines:
// "RegOpenKey SOFTWARE\Apps\Vorlane\Settings", "RegCreateKey ...", "RegSetValue KEY\NAME",
// "RegFlushKey KEY", "RegDeleteValue KEY\NAME", "RegQueryValue KEY\NAME", "Snapshot",
// "OpenProcess PID", "TerminateProcess PID", "CreateProcess PATH", "Wait PID",
// "CloseProcess PID", "CloseThread PID", "CreateThread N", "SetThreadPriority N P",
// "Sleep MS", "MessageBox CAPTION", "FindWindow TITLE", "DestroyWindow ID",
// "GetForegroundWindow", "PostMessage ID MSG", "WaitForWindowTitle TITLE", "Log LINE",
// "GlobalMemoryStatus", "GetSystemInfo",
// "ForcePageout", "CommitAlloc BYTES", "CommitFree BYTES". Text is UTF-8.
std::vector<std::string> Events();
// Forgets the events and the log's lines so far.
void ClearEvents();

// Handles of every kind that are open now (keys, snapshots, processes, threads, finds).
std::size_t OpenHandles();

// --- Registry ---------------------------------------------------------------------------
void CreateKey(std::u16string_view subkey);
bool KeyExists(std::u16string_view subkey);
void SetValue(std::u16string_view subkey, std::u16string_view name, platform::RegType type,
              std::vector<std::byte> data);
// A REG_SZ value with its NUL, as the system writes one.
void SetText(std::u16string_view subkey, std::u16string_view name, std::u16string_view text);
std::optional<platform::RegValue> Value(std::u16string_view subkey, std::u16string_view name);
// The data of a value read as UTF-16 up to its first NUL; none when the value is absent.
std::optional<std::u16string> Text(std::u16string_view subkey, std::u16string_view name);
std::size_t FlushCount();

// How another program holds the registry, as on Linux: Write as with BEGIN IMMEDIATE (reads
// go on; every write, new key and transaction fails as busy), Exclusive (every call fails as
// busy). Each call that fails so moves the clock on by the program's wait (RegSetWait), as
// the device waits that long before it gives up. A transaction that this program holds
// already is not held up.
enum class RegistryHold { None, Write, Exclusive };
void HoldRegistry(RegistryHold hold);
// This user may not read or write the registry: every call fails with AccessDenied.
void SetRegistryDenied(bool denied);
// RegLocation's answer on this device.
inline constexpr std::u16string_view kRegistryLocation = u"\\Windows\\registry.db";

// --- Processes --------------------------------------------------------------------------
// Adds a running process at the end of the table and returns its id (ids ascend). It runs
// this device's program "\Windows\<exeName>".
std::uint32_t StartProcess(std::u16string_view exeName);
void EndProcess(std::uint32_t pid);
bool IsRunning(std::uint32_t pid);
std::vector<platform::ProcessEntry> Processes();
void SetSnapshotFails(bool fails);
void SetOpenFails(std::uint32_t pid, bool fails);
// The process belongs to another user: this one may not signal it (MaySignal is false and
// OpenProcess fails), as on Linux.
void SetOfAnotherUser(std::uint32_t pid, bool other);
// The process runs on another device that shares the process table: a program of this
// user, but of another device root (RunsDeviceProgram is false; it can still be signalled).
void SetOfAnotherDevice(std::uint32_t pid, bool other);
// Ends the process in the table and puts a new one of that name at the same id, as when
// an id is reused.
void ReuseProcessId(std::uint32_t pid, std::u16string_view exeName);
std::vector<std::uint32_t> Terminated();  // ids, in the order of TerminateProcess

struct CreatedProcess {
    std::u16string path;
    std::uint32_t pid = 0;
};
// CreateProcess succeeds when the device path is a file (AddFile); the new process runs
// under the file's name until it is waited for or terminated.
std::vector<CreatedProcess> Created();
// Called inside WaitForSingleObject, before the process ends: what the program did while
// it ran.
void OnWait(std::function<void(const CreatedProcess&)> hook);

// --- Windows ----------------------------------------------------------------------------
// The id of the program under test, the owner of its dialogs' windows; no process of the
// table ever has it (their ids start at 100).
inline constexpr std::uint32_t kOwnProcessId = 1;
platform::WindowId AddWindow(std::u16string_view title, std::uint32_t ownerPid);
bool WindowExists(platform::WindowId window);
void SetForeground(std::optional<platform::WindowId> window);
// GetWindowThreadProcessId of this window tells nothing.
void SetOwnerUnknown(platform::WindowId window);
// The window's program ignores a request to close: DestroyWindow, which asks first as on
// Linux, then only asks it, and destroys it at the next call. Any other window goes at the
// first call.
void SetIgnoresClose(platform::WindowId window);
// Its program renames the window.
void SetTitle(platform::WindowId window, std::u16string_view title);
std::vector<platform::WindowId> Destroyed();

// WaitForWindowTitle returns at once while a window of the title exists. Else it blocks: it
// calls the hook (what other programs do meanwhile: make or rename windows), then counts
// as one sleep of the thread's budget (see RunFor) and returns MayExist when a window of
// the title has come. Otherwise a finite wait moves the clock on by its length and times
// out, and an endless one stops the body, as a thread on Linux would never go on.
void OnTitleWait(std::function<void(std::u16string_view title)> hook);
// The platform cannot hear of new windows, as when the display connection is lost:
// WaitForWindowTitle returns Untold at once.
void SetTitleEventsLost(bool lost);

struct PostedMessage {
    platform::WindowId window;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};
std::vector<PostedMessage> Posted();

// --- Message boxes ----------------------------------------------------------------------
struct Box {
    std::optional<platform::WindowId> owner;
    std::u16string text;
    std::u16string caption;
    std::uint32_t type = 0;
};
std::vector<Box> Boxes();
// Called while a box is up (the box is already recorded); its result is the box's.
void OnBox(std::function<int(const Box&)> hook);

// --- The log ------------------------------------------------------------------------------
// DeviceLocation on the fake device.
inline constexpr std::u16string_view kDeviceLocation = u"fake device";
// Every line written to the log, in order, while it was not broken.
std::vector<std::u16string> LogLines();
// The log's output is broken: lines are lost.
void SetLogBroken(bool broken);

// --- Threads and time -------------------------------------------------------------------
// Thrown by Sleep when the sleeping thread has used up the sleeps it was given; RunFor
// and RunThread catch it. System code never catches it.
struct Stop {};

// Runs `body` on the calling thread until it returns (false) or has slept `sleeps` times
// (true).
bool RunFor(const std::function<void()>& body, std::size_t sleeps);

// CreateThread does not start the procedure: the device keeps it, and a test runs it
// here, on the calling thread, as RunFor does. Threads are numbered from 0 in the order
// they were created.
std::size_t ThreadCount();
bool RunThread(std::size_t index, std::size_t sleeps);
int ThreadPriority(std::size_t index);  // 0..7; 3 until set
void SetCreateThreadFails(bool fails);

// Called at every Sleep with its length, after the clock has moved on.
void OnSleep(std::function<void(std::uint32_t milliseconds)> hook);
std::vector<std::uint32_t> Sleeps();  // of every thread, in order
std::uint64_t Now();                  // milliseconds since Reset

// --- Memory -----------------------------------------------------------------------------
void SetMemoryStatus(platform::MemoryStatus status);
// Readings for the next GlobalMemoryStatus calls, one each; then the last set status.
void QueueMemoryStatus(platform::MemoryStatus status);
void SetSystemInfo(platform::SystemInfo info);
// CommitAlloc succeeds while the blocks held stay within this many bytes.
void SetHeapBudget(std::uint64_t bytes);
struct Allocation {
    std::uint64_t bytes = 0;
    bool granted = false;
};
std::vector<Allocation> Allocations();
std::uint64_t HeapInUse();
std::size_t PageoutCount();

// --- Files and the program ----------------------------------------------------------------
void AddFile(std::u16string_view devicePath);
void AddDirectory(std::u16string_view devicePath);
void AddLink(std::u16string_view devicePath);
void SetModuleFileName(std::u16string_view devicePath);
// What DesktopApplications gives; none after Reset, as on a device root.
void SetDesktopApplications(std::vector<std::u16string> names);

}  // namespace fake
