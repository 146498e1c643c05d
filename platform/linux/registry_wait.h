// The process's one registry connection, and how a call waits for other programs.
//
// Writers take the write lock up front (BEGIN IMMEDIATE, or a single statement); SQLite's
// busy timeout waits for another writer, and a call that still meets a lock is retried as a
// whole until the program's wait (RegSetWait) has passed since the call began; then it
// fails as busy. One connection per process, opened at first use and guarded by a mutex. A
// child of fork() never uses the connection it inherits (SQLite's locks belong to the
// parent): its calls fail until it execs.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/registry_database.h"
#include "platform/linux/sqlite_db.h"
#include "platform/registry.h"

namespace platform::linux_host::registry {

// The calling thread's RegLastError.
RegError LastError();
void SetLastError(RegError error);

// RegSetWait's.
std::chrono::milliseconds Wait();
void SetWait(std::chrono::milliseconds wait);

// What a failure of SQLite means to the caller.
RegError ErrorOf(int code);

// Whether a call's result is one: an empty list of names is.
template <typename T>
bool Found(const std::optional<T>& result) {
    return result.has_value();
}
inline bool Found(bool result) { return result; }
inline bool Found(const std::vector<std::u16string>&) { return true; }

template <typename Result>
Result Fail(RegError error) {
    SetLastError(error);
    return Result{};
}

enum class Access {
    Existing,  // a registry that is not there yet is not made
    Create,
};

class Registry {
public:
    // At the end of the process, so that no program leaves its writes in the log; skipped
    // when another thread is in a call.
    void CheckpointAtExit();

    // Runs `body` on the database and returns what it returns; on any failure the value
    // of an empty Result (none, false, no names), and RegLastError says why. A call that
    // meets another program's lock runs again until the program's wait has passed.
    template <typename Result, typename Body>
    Result Call(Access access, Body&& body) {
        const std::lock_guard lock(mutex_);
        if (held_ == Held::Failed) return Fail<Result>(RegError::Failed);
        const auto deadline = std::chrono::steady_clock::now() + Wait();
        for (;;) {
            try {
                Database* db = Connect(access, AttemptMs(deadline));
                if (db == nullptr) return Fail<Result>(RegError::NotFound);
                db->SetBusyTimeout(AttemptMs(deadline));
                Result result = body(*db);
                SetLastError(Found(result) ? RegError::None : RegError::NotFound);
                return result;
            } catch (const sqlite::Error& error) {
                // SQLite may have rolled an open transaction back already: nothing of it
                // may go on in autocommit, and a retry would not see its earlier writes.
                if (held_ != Held::None) {
                    held_ = Held::Failed;
                    return Fail<Result>(ErrorOf(error.code));
                }
                if (!sqlite::IsBusy(error.code)) return Fail<Result>(ErrorOf(error.code));
                if (std::chrono::steady_clock::now() >= deadline) return Fail<Result>(RegError::Busy);
            }
            std::this_thread::sleep_for(kRetryPause);
        }
    }

    // RegBeginTransaction's: the lock keeps every other thread out until it ends.
    std::unique_lock<std::recursive_mutex> Hold() { return std::unique_lock(mutex_); }
    bool Holding() const { return held_ != Held::None; }
    void SetHolding(bool holding) { held_ = holding ? Held::Open : Held::None; }

private:
    enum class Held { None, Open, Failed };

    static constexpr auto kRetryPause = std::chrono::milliseconds(2);

    // SQLite's own wait in one attempt: no longer than what is left of the call's.
    static int AttemptMs(std::chrono::steady_clock::time_point deadline);

    // None when there is no registry and `access` does not make one.
    Database* Connect(Access access, int busyTimeoutMs);

    std::recursive_mutex mutex_;
    Held held_ = Held::None;
    std::unique_ptr<Database> database_;
};

// Never destroyed: a thread may still use the registry while the process exits, and a
// connection that is not closed leaves a database that the next program opens as usual.
Registry& TheRegistry();

}  // namespace platform::linux_host::registry
