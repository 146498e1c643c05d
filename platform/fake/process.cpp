/*
 * Plays the device's process table: programs start, are listed, opened, waited for and ended as
 * rows of a vector. A snapshot copies the rows, an entry from it opens a handle, and the handle
 * finds its row again by id and start time whenever it is used. Tests start and end processes
 * directly, mark some as refused or foreign, and set a hook that runs during a wait. All of this
 * is shared device state under the device's lock, and the helpers without a lock of their own
 * expect the caller to hold it.
 */
#include "platform/process.h"

#include <algorithm>

#include "platform/fake/state.h"
#include "platform/handle_members.h"

namespace platform {

// A copy of the table taken when the snapshot was made.
struct SnapshotImpl {
    std::vector<ProcessEntry> entries;
    std::size_t next = 0;
};

// Names one process by id and start time, so that a reused id never reaches the newcomer.
struct ProcessImpl {
    static constexpr std::string_view kCloseEvent = "CloseProcess";
    std::uint32_t pid = 0;
    std::uint64_t startTime = 0;
};

struct ThreadImpl {
    static constexpr std::string_view kCloseEvent = "CloseThread";
    std::uint32_t pid = 0;
};

// A process's and a thread's handle log their closing.
template <typename T>
struct LoggedHandle : fake::detail::CountedHandle<T> {
    // Writes a line such as "CloseProcess 12" and then does the base's counting, outside the lock
    // taken here. Closing a handle does not end the process.
    static void Closed(T& impl) {
        {
            auto lock = fake::detail::Lock();
            fake::detail::Log(fake::detail::State(), std::string(T::kCloseEvent) + " " + std::to_string(impl.pid));
        }
        fake::detail::CountedHandle<T>::Closed(impl);
    }
};

template <>
struct HandleEvents<SnapshotImpl> : fake::detail::CountedHandle<SnapshotImpl> {};
template <>
struct HandleEvents<ProcessImpl> : LoggedHandle<ProcessImpl> {};
template <>
struct HandleEvents<ThreadImpl> : LoggedHandle<ThreadImpl> {};

template class Handle<SnapshotImpl>;
template class Handle<ProcessImpl>;
template class Handle<ThreadImpl>;

}  // namespace platform

namespace fake::detail {

// The marks go with the process, so one that later gets the same id is not taken for another
// user's or another device's. Erasing shifts the rows, so pointers into the table must not be used
// afterwards. An id that is not running has no row to remove.
void EndRunning(Device& device, std::uint32_t pid) {
    device.otherUsers.erase(pid);
    device.otherDevices.erase(pid);
    std::erase_if(device.processes, [pid](const Process& p) { return p.entry.th32ProcessID == pid; });
    std::erase_if(device.windows, [pid](const Window& w) { return w.owner == pid; });
}

}  // namespace fake::detail

namespace {

using fake::detail::Device;

// Both id and start time must match, so a handle or entry of an ended process finds nothing even
// when its id is in use again. The pointer is good only until the table changes.
fake::detail::Process* Running(Device& device, std::uint32_t pid, std::uint64_t startTime) {
    for (fake::detail::Process& process : device.processes) {
        if (process.entry.th32ProcessID == pid && process.entry.startTime == startTime) {
            return &process;
        }
    }
    return nullptr;
}

// Goes by id alone, for the tests' own calls, which have no start time to give.
fake::detail::Process* RunningId(Device& device, std::uint32_t pid) {
    for (fake::detail::Process& process : device.processes) {
        if (process.entry.th32ProcessID == pid) return &process;
    }
    return nullptr;
}

// Each entry takes the next start time, which is what tells two processes with the same id apart.
platform::ProcessEntry NewEntry(Device& device, std::uint32_t pid, std::u16string_view exeName) {
    return platform::ProcessEntry{pid, device.nextStartTime++, 0, std::u16string(exeName)};
}

// The new row goes to the end of the table, and CreateProcess relies on that.
std::uint32_t Start(Device& device, std::u16string_view exeName, std::u16string program) {
    const std::uint32_t pid = device.nextPid++;
    device.processes.push_back({NewEntry(device, pid, exeName), std::move(program)});
    return pid;
}

std::u16string DeviceProgram(std::u16string_view exeName) { return u"\\Windows\\" + std::u16string(exeName); }

// \Windows\a.exe gives a.exe; a path without a backslash is returned whole.
std::u16string FileName(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'\\');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// A directory or a link does not count as a file, nor does a path that leads nowhere.
bool IsFile(Device& device, std::u16string_view path) {
    const fake::detail::Node* node = &device.files;
    for (const std::u16string& part : fake::detail::SplitPath(path)) {
        const auto it = node->children.find(fake::detail::Fold(part));
        if (it == node->children.end()) return false;
        node = it->second.get();
    }
    return node->kind == fake::detail::NodeKind::File;
}

std::string PidLine(std::string_view call, std::uint32_t pid) {
    return std::string(call) + " " + std::to_string(pid);
}

// Searches from the newest, so the latest creation wins if an id was created more than once. A
// process that was started by StartProcess is not in that list and is described by its table name
// instead of a full path.
fake::CreatedProcess WaitSubject(Device& device, std::uint32_t pid, const std::u16string& exeName) {
    for (auto it = device.created.rbegin(); it != device.created.rend(); ++it) {
        if (it->pid == pid) return *it;
    }
    return fake::CreatedProcess{exeName, pid};
}

}  // namespace

namespace platform {

// The rows are copied, so processes that start or end later do not change a snapshot already
// taken.
std::optional<Snapshot> CreateToolhelp32Snapshot() {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "Snapshot");
    if (device.snapshotFails) return std::nullopt;
    auto impl = std::make_unique<Snapshot::Impl>();
    for (const fake::detail::Process& process : device.processes) impl->entries.push_back(process.entry);
    return Snapshot(std::move(impl));
}

// Names are compared exactly, case included, and an empty list of names leaves an empty snapshot.
// The filter works on the snapshot's own copy, so it needs no lock.
std::optional<Snapshot> CreateToolhelp32Snapshot(std::span<const std::u16string> names) {
    auto snapshot = CreateToolhelp32Snapshot();
    if (snapshot) {
        std::erase_if(snapshot->impl().entries, [&](const ProcessEntry& entry) {
            return std::ranges::find(names, entry.szExeFile) == names.end();
        });
    }
    return snapshot;
}

// Rewinds first, so one snapshot can be walked more than once.
bool Process32First(Snapshot& snapshot, ProcessEntry& entry) {
    snapshot.impl().next = 0;
    return Process32Next(snapshot, entry);
}

// At the end of the rows, entry keeps what it held before.
bool Process32Next(Snapshot& snapshot, ProcessEntry& entry) {
    Snapshot::Impl& impl = snapshot.impl();
    if (impl.next >= impl.entries.size()) return false;
    entry = impl.entries[impl.next++];
    return true;
}

std::optional<ProcessHandle> OpenProcess(const ProcessEntry& entry) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, PidLine("OpenProcess", entry.th32ProcessID));
    if (device.openFails.contains(entry.th32ProcessID) || device.otherUsers.contains(entry.th32ProcessID)) {
        return std::nullopt;
    }
    // An entry may be older than the table. If it names id 5 with start time 1 and id 5 now runs
    // with start time 2, no handle is given.
    if (!Running(device, entry.th32ProcessID, entry.startTime)) return std::nullopt;
    return ProcessHandle(std::make_unique<ProcessHandle::Impl>(entry.th32ProcessID, entry.startTime));
}

// Looks at the mark only; it does not check that the process still runs.
bool MaySignal(const ProcessEntry& entry) {
    auto lock = fake::detail::Lock();
    return !fake::detail::State().otherUsers.contains(entry.th32ProcessID);
}

bool RunsDeviceProgram(const ProcessEntry& entry, std::u16string_view devicePath) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    const fake::detail::Process* running = Running(device, entry.th32ProcessID, entry.startTime);
    // The path is compared exactly as the program was started, case included.
    return running != nullptr && running->program == devicePath && !device.otherUsers.contains(entry.th32ProcessID) &&
           !device.otherDevices.contains(entry.th32ProcessID);
}

// A walk of a fresh snapshot every time: nothing is kept between calls.
std::optional<ProcessEntry> FindDeviceProgram(std::u16string_view name, std::u16string_view devicePath) {
    return WalkForDeviceProgram(name, devicePath);
}

bool TerminateProcess(ProcessHandle& process, std::uint32_t /*exitCode*/) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    const ProcessHandle::Impl& impl = process.impl();
    fake::detail::Log(device, PidLine("TerminateProcess", impl.pid));
    // A process that has already ended gives false, so a second call on the same handle adds
    // nothing to the terminated list.
    if (!Running(device, impl.pid, impl.startTime)) return false;
    fake::detail::EndRunning(device, impl.pid);
    device.terminated.push_back(impl.pid);
    return true;
}

// The program must be a file in the device's tree. The table row gets the bare file name, while
// the list of created processes keeps the full path.
std::optional<ProcessInformation> CreateProcess(std::u16string_view applicationName) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, "CreateProcess " + fake::detail::ToUtf8(applicationName));
    if (!IsFile(device, applicationName)) return std::nullopt;
    const std::uint32_t pid = Start(device, FileName(applicationName), std::u16string(applicationName));
    device.created.push_back({std::u16string(applicationName), pid});
    // The last row is the one Start has just added, as the lock has been held since before that
    // call.
    const std::uint64_t startTime = device.processes.back().entry.startTime;
    return ProcessInformation{
        ProcessHandle(std::make_unique<ProcessHandle::Impl>(pid, startTime)),
        ThreadHandle(std::make_unique<ThreadHandle::Impl>(pid)), pid};
}

// Does not block: the test's hook stands for whatever happens during the wait, and afterwards the
// process is ended if the hook has not done so. A process that is already gone returns at once,
// without the hook.
void WaitForSingleObject(ProcessHandle& process) {
    const ProcessHandle::Impl& impl = process.impl();
    std::function<void(const fake::CreatedProcess&)> hook;
    std::optional<fake::CreatedProcess> subject;
    {
        auto lock = fake::detail::Lock();
        Device& device = fake::detail::State();
        fake::detail::Log(device, PidLine("Wait", impl.pid));
        if (const fake::detail::Process* running = Running(device, impl.pid, impl.startTime)) {
            // Copied out under the lock, since the row may be gone or moved by the time the hook
            // reads it.
            subject = WaitSubject(device, impl.pid, running->entry.szExeFile);
            hook = device.onWait;
        }
    }
    if (!subject) return;
    // Called without the lock, so the hook can itself use functions that take it, such as
    // EndProcess or StartProcess.
    if (hook) hook(*subject);
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    // Looked up afresh, because the hook may have ended the process or reused its id. The start
    // time keeps a newcomer with the same id running.
    if (Running(device, impl.pid, impl.startTime)) fake::detail::EndRunning(device, impl.pid);
}

}  // namespace platform

namespace fake {

// Needs no file in the tree, unlike CreateProcess, and does not show up in Created.
std::uint32_t StartProcess(std::u16string_view exeName) {
    auto lock = detail::Lock();
    return Start(detail::State(), exeName, DeviceProgram(exeName));
}

void EndProcess(std::uint32_t pid) {
    auto lock = detail::Lock();
    detail::EndRunning(detail::State(), pid);
}

bool IsRunning(std::uint32_t pid) {
    auto lock = detail::Lock();
    return RunningId(detail::State(), pid) != nullptr;
}

std::vector<platform::ProcessEntry> Processes() {
    auto lock = detail::Lock();
    std::vector<platform::ProcessEntry> entries;
    for (const detail::Process& process : detail::State().processes) entries.push_back(process.entry);
    return entries;
}

void SetSnapshotFails(bool fails) {
    auto lock = detail::Lock();
    detail::State().snapshotFails = fails;
}

namespace {

// Marks are sets of ids, so setting or clearing one twice does no harm.
void SetMarked(std::set<std::uint32_t>& ids, std::uint32_t pid, bool on) {
    if (on) {
        ids.insert(pid);
    } else {
        ids.erase(pid);
    }
}

}  // namespace

void SetOpenFails(std::uint32_t pid, bool fails) {
    auto lock = detail::Lock();
    SetMarked(detail::State().openFails, pid, fails);
}

void SetOfAnotherUser(std::uint32_t pid, bool other) {
    auto lock = detail::Lock();
    SetMarked(detail::State().otherUsers, pid, other);
}

void SetOfAnotherDevice(std::uint32_t pid, bool other) {
    auto lock = detail::Lock();
    SetMarked(detail::State().otherDevices, pid, other);
}

// The newcomer takes the old one's row, as a table ordered by id would show it.
void ReuseProcessId(std::uint32_t pid, std::u16string_view exeName) {
    auto lock = detail::Lock();
    detail::Device& device = detail::State();
    detail::Process* old = RunningId(device, pid);
    if (!old) detail::Fail("ReuseProcessId of a process that is not running");
    // Worked out before EndRunning, which erases the row that old points to. If the old process
    // was at index 2, the rows after it move up and the insert at index 2 puts them back in place.
    const auto row = old - device.processes.data();
    detail::EndRunning(device, pid);
    // The newcomer has a new start time, so handles and entries of the old process do not match
    // it.
    device.processes.insert(device.processes.begin() + row, {NewEntry(device, pid, exeName), DeviceProgram(exeName)});
}

std::vector<std::uint32_t> Terminated() {
    auto lock = detail::Lock();
    return detail::State().terminated;
}

std::vector<CreatedProcess> Created() {
    auto lock = detail::Lock();
    return detail::State().created;
}

// Replaces the hook set before; with an empty one, a wait simply ends the process.
void OnWait(std::function<void(const CreatedProcess&)> hook) {
    auto lock = detail::Lock();
    detail::State().onWait = std::move(hook);
}

}  // namespace fake
