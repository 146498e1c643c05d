// The fake device's state, shared by its source files. Everything here is guarded by the
// one lock (Lock()); hooks are copied out and called after the lock is released.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/device.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace fake {
class DialogDriver;
}

namespace fake::detail {

// Case-folded text: the key of every name the device compares without regard to case.
using Folded = std::u16string;

struct NamedValue {
    std::u16string name;  // as first written
    platform::RegValue value;
};

struct Key {
    std::u16string name;  // as created
    std::map<Folded, NamedValue> values;
    std::map<Folded, std::unique_ptr<Key>> subkeys;
};

struct Process {
    platform::ProcessEntry entry;
    std::u16string program;  // the device path it was started from
};

struct Window {
    platform::WindowId id;
    std::u16string title;
    std::uint32_t owner = 0;
    bool ownerUnknown = false;
    bool ignoresClose = false;
    bool askedToClose = false;
};

struct Thread {
    std::function<void()> procedure;
    int priority = 3;
};

enum class NodeKind { Directory, File, Link };

struct Node {
    std::u16string name;
    NodeKind kind = NodeKind::Directory;
    std::map<Folded, std::unique_ptr<Node>> children;
};

// Member initialisers are the state after Reset.
struct Device {
    std::vector<std::string> events;

    Key registry;
    std::size_t flushes = 0;
    fake::RegistryHold registryHold = fake::RegistryHold::None;
    bool registryDenied = false;
    std::chrono::milliseconds registryWait = platform::kRegDefaultWait;

    std::vector<Process> processes;  // running ones, in table order
    std::uint32_t nextPid = 100;
    std::uint64_t nextStartTime = 1;
    bool snapshotFails = false;
    std::set<std::uint32_t> openFails;
    std::set<std::uint32_t> otherUsers;
    std::set<std::uint32_t> otherDevices;
    std::vector<std::uint32_t> terminated;
    std::vector<CreatedProcess> created;
    std::function<void(const CreatedProcess&)> onWait;

    std::vector<Window> windows;  // in the order they were added
    std::uint64_t nextWindow = 0x10001;
    std::optional<platform::WindowId> foreground;
    std::vector<platform::WindowId> destroyed;
    std::vector<PostedMessage> posted;
    std::map<Folded, std::uint32_t> windowMessages;
    bool titleEventsLost = false;
    std::function<void(std::u16string_view)> onTitleWait;

    std::vector<Box> boxes;
    std::function<int(const Box&)> onBox;

    std::vector<std::u16string> logLines;
    bool logBroken = false;

    std::function<void(DialogDriver&)> dialogUser;
    bool dialogFails = false;
    std::size_t waitCursors = 0;

    std::vector<Thread> threads;
    bool createThreadFails = false;
    std::function<void(std::uint32_t)> onSleep;
    std::vector<std::uint32_t> sleeps;
    std::uint64_t now = 0;

    platform::MemoryStatus memoryStatus{50, 64u << 20, 32u << 20};
    std::deque<platform::MemoryStatus> memoryQueue;
    platform::SystemInfo systemInfo{4096, 65536};
    std::uint64_t heapBudget = UINT64_MAX;
    std::uint64_t heapInUse = 0;
    std::map<std::uintptr_t, std::uint64_t> blocks;
    std::vector<Allocation> allocations;
    std::size_t pageouts = 0;

    Node files;
    std::vector<std::u16string> desktopApplications;
    std::u16string moduleFileName = u"\\Windows\\Program.exe";
};

// The one device; take Lock() before touching it.
Device& State();
std::unique_lock<std::mutex> Lock();

// Handles of every kind open now; not part of Device because handles outlive Reset.
std::atomic<std::size_t>& HandleCount();

// What a handle of T does as it opens and closes: it counts itself while open.
template <typename T>
struct CountedHandle {
    static void Opened(T&) { ++HandleCount(); }
    static void Closed(T&) { --HandleCount(); }
};

// Appends an event line; the caller holds the lock.
void Log(Device& device, std::string line);

std::string ToUtf8(std::u16string_view text);
Folded Fold(std::u16string_view text);

// The parts of a backslash-separated path; empty parts are dropped.
std::vector<std::u16string> SplitPath(std::u16string_view path);

// Ends a running process: it leaves the table and its windows go with it.
void EndRunning(Device& device, std::uint32_t pid);

// Spends one of the sleeps left to the body that runs on this thread (RunFor, RunThread):
// true when that was its last, and the body is to stop.
bool SpendSleep();

// For calls the fake cannot answer truthfully.
[[noreturn]] void Fail(std::string_view message);

}  // namespace fake::detail
