#include "platform/linux/registry_wait.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform/linux/registry_file.h"
#include "platform/linux/registry_schema.h"

namespace platform::linux_host::registry {

namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 1000;

thread_local RegError lastError = RegError::None;

// In milliseconds.
std::atomic<std::int64_t> waitMs{kRegDefaultWait.count()};

// In a child of fork(): told by a fork handler rather than by a system call per use.
volatile std::sig_atomic_t forked = 0;

bool Forked() { return forked != 0; }

// Whether the file may not be read and written by this user; a file that is not there is
// not denied.
bool Denied(const fs::path& file, int mode) {
    return ::access(file.c_str(), mode) != 0 && errno == EACCES;
}

// A failure that the file's or its folder's permissions explain: SQLite tells them apart
// from other faults only by codes that other causes share.
bool AccessDenied() {
    const fs::path file = RegistryFile();
    fs::path log = file;
    log += "-wal";
    fs::path index = file;
    index += "-shm";
    if (Denied(file, R_OK | W_OK) || Denied(log, R_OK | W_OK) || Denied(index, R_OK | W_OK)) return true;
    std::error_code error;
    // A new log is made in the folder.
    return !fs::exists(log, error) && Denied(file.parent_path(), W_OK | X_OK);
}

}  // namespace

RegError LastError() { return lastError; }
void SetLastError(RegError error) { lastError = error; }

std::chrono::milliseconds Wait() { return std::chrono::milliseconds(waitMs.load()); }
void SetWait(std::chrono::milliseconds wait) { waitMs = wait.count(); }

RegError ErrorOf(int code) {
    if (sqlite::IsBusy(code)) return RegError::Busy;
    return AccessDenied() ? RegError::AccessDenied : RegError::Failed;
}

void Registry::CheckpointAtExit() {
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock && database_ && !Forked() && !Holding()) database_->Checkpoint();
}

int Registry::AttemptMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, kBusyTimeoutMs));
}

Database* Registry::Connect(Access access, int busyTimeoutMs) {
    // A connection inherited through fork() shares SQLite's lock bookkeeping with the
    // parent; using it, or opening another beside it, could corrupt the file.
    if (Forked()) throw sqlite::Error{SQLITE_MISUSE};
    if (database_) return database_.get();
    const fs::path file = RegistryFile();
    if (access == Access::Create) {
        CreateDatabaseFile(file);
    } else if (std::error_code error; !fs::exists(file, error)) {
        if (error) throw sqlite::Error{SQLITE_CANTOPEN};
        return nullptr;
    }
    static const bool watching = ::pthread_atfork(nullptr, nullptr, [] { forked = 1; }) == 0;
    if (!watching) throw sqlite::Error{SQLITE_NOMEM};
    static const bool checkpointing =
        (sqlite::Configure(), std::atexit([] { TheRegistry().CheckpointAtExit(); }) == 0);
    if (!checkpointing) throw sqlite::Error{SQLITE_NOMEM};
    database_ = std::make_unique<Database>(file, busyTimeoutMs);
    return database_.get();
}

Registry& TheRegistry() {
    static Registry& registry = *new Registry;
    return registry;
}

}  // namespace platform::linux_host::registry
