// The device registry on Linux: one SQLite database inside the device, shared by every
// program that runs on it.
//
// Schema. `keys` holds one row per key: its parent, its last name part as first created,
// and its whole path with every part case-folded, which is unique and finds a key in one
// lookup. The root, HKEY_LOCAL_MACHINE itself, is the row with the empty path. `vals`
// holds the values of a key, found by their folded name, with the name as first written,
// the type and the data as the bytes that were set. Names are stored as UTF-16LE blobs,
// so that every name the device can hold comes back unchanged. Key ids are never reused
// (AUTOINCREMENT): a handle to a deleted key can never reach a key made later.
//
// Durability. The database runs in WAL mode with synchronous=FULL, and every call that
// changes something is one committed transaction: a value is durable when RegSetValue
// returns, and RegFlushKey only confirms that the key still exists. RegBeginTransaction
// widens that one transaction to every call of its thread until it commits or ends.
//
// Sharing. Writers take the write lock up front (BEGIN IMMEDIATE, or a single statement);
// SQLite's busy timeout waits for another writer, and a call that still meets a lock is
// retried as a whole until the program's wait (RegSetWait) has passed since the call began;
// then it fails as busy. One connection per process, opened at first use and guarded by a
// mutex. A child of fork() never uses the connection it inherits (SQLite's
// locks belong to the parent): its calls fail until it execs.
#include "platform/registry.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/linux/device.h"
#include "platform/linux/registry_file.h"
#include "platform/text.h"

namespace platform {

// A key handle is its id; it holds nothing open.
struct RegKey::Impl {
    std::int64_t id;
};

}  // namespace platform

namespace {

namespace fs = std::filesystem;

// Version 1 folded the names of fewer scripts; version 2 folds them as platform::FoldCase.
constexpr int kSchemaVersion = 2;
constexpr int kBusyTimeoutMs = 1000;
constexpr auto kRetryPause = std::chrono::milliseconds(2);
constexpr std::int64_t kRootId = 1;

// The limits of the device's registry: a key name part of 255 characters, 512 levels of
// keys, a value name of 16383 characters.
constexpr std::size_t kMaxKeyPart = platform::kRegMaxKeyNameLength;
constexpr std::size_t kMaxDepth = platform::kRegMaxKeyDepth;
constexpr std::size_t kMaxValueName = platform::kRegMaxValueNameLength;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  name BLOB NOT NULL,
  path BLOB NOT NULL UNIQUE);
CREATE INDEX IF NOT EXISTS keys_parent ON keys(parent);
CREATE TABLE IF NOT EXISTS vals(
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  fold BLOB NOT NULL,
  name BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, fold));
INSERT OR IGNORE INTO keys(id, parent, name, path) VALUES(1, NULL, x'', x'');
PRAGMA user_version = 2;
)sql";

// --- Names ------------------------------------------------------------------------------

// UTF-16LE bytes, the stored form of every name.
std::string NameBytes(std::u16string_view text) {
    const std::vector<std::byte> bytes = platform::Utf16LeBytes(text);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The stored form of a name that finds it in any letter case.
std::string FoldedBytes(std::u16string_view text) {
    return NameBytes(platform::FoldCase(text));
}

// The parts of a key path; empty parts (doubled, leading or trailing backslashes) are
// skipped. None when the path passes the device's limits or holds a NUL.
std::optional<std::vector<std::u16string_view>> KeyParts(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        const auto part = path.substr(start, end - start);
        if (part.size() > kMaxKeyPart || part.find(u'\0') != std::u16string_view::npos) return std::nullopt;
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    if (parts.size() > kMaxDepth) return std::nullopt;
    return parts;
}

// The unique stored path of the key made of the first `count` parts.
std::string FoldedPath(const std::vector<std::u16string_view>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) path += NameBytes(u"\\");
        path += FoldedBytes(parts[i]);
    }
    return path;
}

// --- SQLite -----------------------------------------------------------------------------

// Any SQLite failure; it unwinds the call that met it.
struct DbError {
    int code;
};

bool IsBusy(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Whether the file may not be read and written by this user; a file that is not there is
// not denied.
bool Denied(const fs::path& file, int mode) {
    return ::access(file.c_str(), mode) != 0 && errno == EACCES;
}

// A failure that the file's or its folder's permissions explain: SQLite tells them apart
// from other faults only by codes that other causes share.
bool AccessDenied() {
    const fs::path file = platform::linux_host::RegistryFile();
    fs::path log = file;
    log += "-wal";
    fs::path index = file;
    index += "-shm";
    if (Denied(file, R_OK | W_OK) || Denied(log, R_OK | W_OK) || Denied(index, R_OK | W_OK)) return true;
    std::error_code error;
    // A new log is made in the folder.
    return !fs::exists(log, error) && Denied(file.parent_path(), W_OK | X_OK);
}

platform::RegError ErrorOf(int code) {
    if (IsBusy(code)) return platform::RegError::Busy;
    return AccessDenied() ? platform::RegError::AccessDenied : platform::RegError::Failed;
}

// The calling thread's RegLastError.
thread_local platform::RegError lastError = platform::RegError::None;

// Whether a call's result is one: an empty list of names is.
template <typename T>
bool Found(const std::optional<T>& result) {
    return result.has_value();
}
bool Found(bool result) { return result; }
bool Found(const std::vector<std::u16string>&) { return true; }

template <typename Result>
Result Fail(platform::RegError error) {
    lastError = error;
    return Result{};
}

// RegSetWait's, in milliseconds.
std::atomic<std::int64_t> waitMs{platform::kRegDefaultWait.count()};

void Check(int code) {
    if (code != SQLITE_OK) throw DbError{code};
}

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;

void Exec(sqlite3* db, const char* sql) {
    Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// Prepared at its first use, so that a program runs SQLite's compiler only for the
// statements it needs and keeps the rest of that code out of memory.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db), sql_(sql) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const {
        if (stmt_ == nullptr) Check(sqlite3_prepare_v3(db_, sql_, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr));
        return stmt_;
    }

private:
    sqlite3* db_;
    const char* sql_;
    mutable sqlite3_stmt* stmt_ = nullptr;
};

// One run of a prepared statement. It is reset when the run ends, so that no statement
// keeps a read transaction open between calls.
class Run {
public:
    explicit Run(const Statement& statement) : stmt_(statement.get()) {}
    ~Run() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Run& Bind(int index, std::int64_t number) {
        Check(sqlite3_bind_int64(stmt_, index, number));
        return *this;
    }

    Run& Bind(int index, std::span<const std::byte> bytes) {
        // A null pointer would bind NULL, not an empty blob.
        Check(bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                            : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(),
                                                  SQLITE_STATIC));
        return *this;
    }

    Run& Bind(int index, const std::string& bytes) {
        return Bind(index, std::as_bytes(std::span(bytes.data(), bytes.size())));
    }

    // True while there is a row to read.
    bool Step() {
        const int code = sqlite3_step(stmt_);
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) return false;
        throw DbError{code};
    }

    void Finish() {
        while (Step()) {
        }
    }

    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

    std::vector<std::byte> Bytes(int column) const {
        const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
        return data == nullptr ? std::vector<std::byte>{} : std::vector<std::byte>(data, data + size);
    }

    std::u16string Name(int column) const { return platform::FromUtf16Le(Bytes(column)); }

private:
    sqlite3_stmt* stmt_;
};

int UserVersion(sqlite3* db) {
    const Statement statement(db, "PRAGMA user_version");
    Run run(statement);
    return run.Step() ? static_cast<int>(run.Int(0)) : 0;
}

void SwitchToWal(sqlite3* db) {
    const Statement statement(db, "PRAGMA journal_mode=WAL");
    Run run(statement);
    const bool wal = run.Step() && std::string_view(reinterpret_cast<const char*>(
                                       sqlite3_column_text(statement.get(), 0))) == "wal";
    if (!wal) throw DbError{SQLITE_CANTOPEN};
}

// Runs `body` in one write transaction on a connection being opened, rolled back when it
// fails.
template <typename Body>
void InWriteTransaction(sqlite3* db, Body&& body) {
    Exec(db, "BEGIN IMMEDIATE");
    try {
        body();
        Exec(db, "COMMIT");
    } catch (const DbError&) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Lays out a new database; several programs may meet here at once on a new device.
void CreateSchema(sqlite3* db) {
    SwitchToWal(db);
    InWriteTransaction(db, [db] { Exec(db, kSchema); });
}

// Makes the stored forms of a version 1 database's names again with today's rule. A name
// that now folds like an earlier one beside it keeps its old form: nothing is lost, and the
// earlier one is the one found by name.
void RefoldNames(sqlite3* db) {
    struct Row {
        std::int64_t id;
        std::int64_t parent;
        std::u16string name;
    };
    auto rows = [db](const char* sql) {
        std::vector<Row> found;
        const Statement statement(db, sql);
        Run run(statement);
        while (run.Step()) found.push_back({run.Int(0), run.Int(1), run.Name(2)});
        return found;
    };
    std::map<std::int64_t, std::string> paths;  // a parent comes before its children
    const Statement key(db, "UPDATE OR IGNORE keys SET path = ?2 WHERE id = ?1");
    for (const Row& row : rows("SELECT id, parent, name FROM keys WHERE parent IS NOT NULL ORDER BY id")) {
        const std::string path =
            (row.parent == kRootId ? std::string() : paths[row.parent] + NameBytes(u"\\")) + FoldedBytes(row.name);
        Run(key).Bind(1, row.id).Bind(2, path).Finish();
        paths[row.id] = path;
    }
    const Statement value(db, "UPDATE OR IGNORE vals SET fold = ?2 WHERE rowid = ?1");
    for (const Row& row : rows("SELECT rowid, key, name FROM vals")) {
        Run(value).Bind(1, row.id).Bind(2, FoldedBytes(row.name)).Finish();
    }
    Exec(db, "PRAGMA user_version = 2");
}

// Another program may have upgraded the database since this one read its version.
void UpgradeSchema(sqlite3* db) {
    InWriteTransaction(db, [db] {
        if (UserVersion(db) == 1) RefoldNames(db);
    });
}

// Before SQLite's first use in the process: no page cache or lookaside kept aside ahead of
// need, and no memory statistics.
void ConfigureSqlite() {
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

Handle OpenDatabase(const fs::path& file, int busyTimeoutMs) {
    sqlite3* raw = nullptr;
    // Never SQLITE_OPEN_CREATE: the file is made by CreateDatabaseFile, with its mode.
    const int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                     nullptr);
    Handle db(raw);
    Check(code);
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    Exec(db.get(), "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    // The registry is a few pages: a small cache holds it. The log is copied back every 32
    // pages, so that it stays short and reads quick even after a program was killed
    // before it could empty the log.
    Exec(db.get(), "PRAGMA cache_size=-128; PRAGMA wal_autocheckpoint=32; PRAGMA journal_size_limit=131072;");
    if (UserVersion(db.get()) == 0) CreateSchema(db.get());
    if (UserVersion(db.get()) == 1) UpgradeSchema(db.get());
    if (UserVersion(db.get()) != kSchemaVersion) throw DbError{SQLITE_NOTADB};
    return db;
}

void SyncDirectory(const fs::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Makes the empty database file, writable by its owner only whatever the umask; SQLite
// gives its -wal and -shm files the mode of the database file.
void CreateDatabaseFile(const fs::path& file) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return;
        throw DbError{SQLITE_CANTOPEN};
    }
    const bool made = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!made) throw DbError{SQLITE_CANTOPEN};
    SyncDirectory(file.parent_path());
}

// The connection and the statements the registry calls use.
class Database {
public:
    Database(const fs::path& file, int busyTimeoutMs) : db_(OpenDatabase(file, busyTimeoutMs)) {}

    // How long SQLite itself waits for another program's lock in one attempt.
    void SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_.get(), milliseconds); }

    std::optional<std::int64_t> FindKey(const std::string& path) {
        Run run(findKey_);
        if (!run.Bind(1, path).Step()) return std::nullopt;
        return run.Int(0);
    }

    bool KeyExists(std::int64_t id) {
        Run run(keyExists_);
        return run.Bind(1, id).Step();
    }

    std::int64_t InsertKey(std::int64_t parent, std::u16string_view name, const std::string& path) {
        Run(insertKey_).Bind(1, parent).Bind(2, NameBytes(name)).Bind(3, path).Finish();
        return sqlite3_last_insert_rowid(db_.get());
    }

    bool DeleteTree(const std::string& path) {
        Run(deleteTree_).Bind(1, path).Finish();
        return sqlite3_changes(db_.get()) > 0;
    }

    std::optional<std::uint32_t> ValueSize(std::int64_t key, std::u16string_view name) {
        Run run(valueSize_);
        if (!run.Bind(1, key).Bind(2, FoldedBytes(name)).Step()) return std::nullopt;
        return static_cast<std::uint32_t>(run.Int(0));
    }

    std::optional<platform::RegValue> Value(std::int64_t key, std::u16string_view name) {
        Run run(value_);
        if (!run.Bind(1, key).Bind(2, FoldedBytes(name)).Step()) return std::nullopt;
        return platform::RegValue{static_cast<platform::RegType>(run.Int(0)), run.Bytes(1)};
    }

    void SetValue(std::int64_t key, std::u16string_view name, platform::RegType type,
                  std::span<const std::byte> data) {
        Run(setValue_)
            .Bind(1, key)
            .Bind(2, FoldedBytes(name))
            .Bind(3, NameBytes(name))
            .Bind(4, static_cast<std::int64_t>(type))
            .Bind(5, data)
            .Finish();
    }

    bool DeleteValue(std::int64_t key, std::u16string_view name) {
        Run(deleteValue_).Bind(1, key).Bind(2, FoldedBytes(name)).Finish();
        return sqlite3_changes(db_.get()) > 0;
    }

    std::vector<std::u16string> ValueNames(std::int64_t key) { return Names(valueNames_, key); }
    std::vector<std::u16string> SubkeyNames(std::int64_t key) { return Names(subkeyNames_, key); }

    bool InTransaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }
    void Begin() { Run(begin_).Finish(); }
    void Commit() { Run(commit_).Finish(); }
    void Rollback() noexcept {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // Copies the log back into the database and empties it, waiting for other programs'
    // calls no longer than the busy timeout. A program that opens the database alone
    // rebuilds its view of the log from the whole file, so only an emptied log stops
    // growing.
    void Checkpoint() noexcept {
        sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }

private:
    static std::vector<std::u16string> Names(const Statement& statement, std::int64_t key) {
        std::vector<std::u16string> names;
        Run run(statement);
        run.Bind(1, key);
        while (run.Step()) names.push_back(run.Name(0));
        return names;
    }

    Handle db_;
    Statement findKey_{db_.get(), "SELECT id FROM keys WHERE path = ?1"};
    Statement keyExists_{db_.get(), "SELECT 1 FROM keys WHERE id = ?1"};
    Statement insertKey_{db_.get(), "INSERT INTO keys(parent, name, path) VALUES(?1, ?2, ?3)"};
    Statement deleteTree_{db_.get(),
                          "WITH RECURSIVE tree(id) AS ("
                          " SELECT id FROM keys WHERE path = ?1 AND parent IS NOT NULL"
                          " UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
                          " DELETE FROM keys WHERE id IN (SELECT id FROM tree)"};
    Statement valueSize_{db_.get(), "SELECT length(data) FROM vals WHERE key = ?1 AND fold = ?2"};
    Statement value_{db_.get(), "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2"};
    Statement setValue_{db_.get(),
                        "INSERT INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                        " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data"};
    Statement deleteValue_{db_.get(), "DELETE FROM vals WHERE key = ?1 AND fold = ?2"};
    Statement valueNames_{db_.get(), "SELECT name FROM vals WHERE key = ?1 ORDER BY rowid"};
    Statement subkeyNames_{db_.get(), "SELECT name FROM keys WHERE parent = ?1 ORDER BY id"};
    Statement begin_{db_.get(), "BEGIN IMMEDIATE"};
    Statement commit_{db_.get(), "COMMIT"};
};

// A write transaction that rolls back unless it was committed. Inside one that is open
// already it is part of that one, which commits or rolls back for both.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db), inner_(db.InTransaction()) {
        if (!inner_) db_.Begin();
    }
    ~Transaction() {
        if (!committed_ && !inner_) db_.Rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit() {
        if (!inner_) db_.Commit();
        committed_ = true;
    }

private:
    Database& db_;
    bool inner_;
    bool committed_ = false;
};

enum class Access {
    Existing,  // a registry that is not there yet is not made
    Create,
};

class Registry;
Registry& TheRegistry();

// The process's one connection, opened at its first use.
class Registry {
public:
    // At the end of the process, so that no program leaves its writes in the log; skipped
    // when another thread is in a call.
    void CheckpointAtExit() {
        const std::unique_lock lock(mutex_, std::try_to_lock);
        if (lock && database_ && !Forked() && !Holding()) database_->Checkpoint();
    }

    // Runs `body` on the database and returns what it returns; on any failure the value
    // of an empty Result (none, false, no names), and RegLastError says why. A call that
    // meets another program's lock runs again until the program's wait has passed.
    template <typename Result, typename Body>
    Result Call(Access access, Body&& body) {
        const std::lock_guard lock(mutex_);
        if (held_ == Held::Failed) return Fail<Result>(platform::RegError::Failed);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs.load());
        for (;;) {
            try {
                Database* db = Connect(access, AttemptMs(deadline));
                if (db == nullptr) return Fail<Result>(platform::RegError::NotFound);
                db->SetBusyTimeout(AttemptMs(deadline));
                Result result = body(*db);
                lastError = Found(result) ? platform::RegError::None : platform::RegError::NotFound;
                return result;
            } catch (const DbError& error) {
                // SQLite may have rolled an open transaction back already: nothing of it
                // may go on in autocommit, and a retry would not see its earlier writes.
                if (held_ != Held::None) {
                    held_ = Held::Failed;
                    return Fail<Result>(ErrorOf(error.code));
                }
                if (!IsBusy(error.code)) return Fail<Result>(ErrorOf(error.code));
                if (std::chrono::steady_clock::now() >= deadline) return Fail<Result>(platform::RegError::Busy);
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

    // SQLite's own wait in one attempt: no longer than what is left of the call's.
    static int AttemptMs(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, kBusyTimeoutMs));
    }

    // None when there is no registry and `access` does not make one.
    Database* Connect(Access access, int busyTimeoutMs) {
        // A connection inherited through fork() shares SQLite's lock bookkeeping with the
        // parent; using it, or opening another beside it, could corrupt the file.
        if (Forked()) throw DbError{SQLITE_MISUSE};
        if (database_) return database_.get();
        const fs::path file = platform::linux_host::RegistryFile();
        if (access == Access::Create) {
            CreateDatabaseFile(file);
        } else if (std::error_code error; !fs::exists(file, error)) {
            if (error) throw DbError{SQLITE_CANTOPEN};
            return nullptr;
        }
        static const bool watching = ::pthread_atfork(nullptr, nullptr, [] { forked = 1; }) == 0;
        if (!watching) throw DbError{SQLITE_NOMEM};
        static const bool checkpointing =
            (ConfigureSqlite(), std::atexit([] { TheRegistry().CheckpointAtExit(); }) == 0);
        if (!checkpointing) throw DbError{SQLITE_NOMEM};
        database_ = std::make_unique<Database>(file, busyTimeoutMs);
        return database_.get();
    }

    // In a child of fork(): told by a fork handler rather than by a system call per use.
    static bool Forked() { return forked != 0; }

    static inline volatile std::sig_atomic_t forked = 0;
    std::recursive_mutex mutex_;
    Held held_ = Held::None;
    std::unique_ptr<Database> database_;
};

// Never destroyed: a thread may still use the registry while the process exits, and a
// connection that is not closed leaves a database that the next program opens as usual.
Registry& TheRegistry() {
    static Registry& registry = *new Registry;
    return registry;
}

// The key of these parts, made with every missing key above it; inside a transaction.
std::int64_t MakeKey(Database& db, const std::vector<std::u16string_view>& parts) {
    std::int64_t id = kRootId;
    for (std::size_t depth = 1; depth <= parts.size(); ++depth) {
        const std::string path = FoldedPath(parts, depth);
        const auto existing = db.FindKey(path);
        id = existing ? *existing : db.InsertKey(id, parts[depth - 1], path);
    }
    return id;
}

std::int64_t KeyId(const platform::RegKey& key) {
    return key.impl().id;
}

}  // namespace

namespace platform {

RegKey::RegKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;
RegKey::~RegKey() = default;

namespace {

RegKey KeyHandle(std::int64_t id) {
    return RegKey(std::make_unique<RegKey::Impl>(RegKey::Impl{id}));
}

}  // namespace

RegError RegLastError() { return lastError; }

void RegSetWait(std::chrono::milliseconds wait) { waitMs = wait.count(); }

std::u16string RegLocation() { return linux_host::FromUtf8(linux_host::RegistryFile().string()); }

std::optional<RegKey> RegOpenKey(std::u16string_view subkey) {
    const auto parts = KeyParts(subkey);
    if (!parts) return Fail<std::optional<RegKey>>(RegError::NotFound);
    const std::string path = FoldedPath(*parts, parts->size());
    return TheRegistry().Call<std::optional<RegKey>>(Access::Existing, [&](Database& db) -> std::optional<RegKey> {
        const auto id = db.FindKey(path);
        if (!id) return std::nullopt;
        return KeyHandle(*id);
    });
}

std::optional<RegKey> RegCreateKey(std::u16string_view subkey) {
    const auto parts = KeyParts(subkey);
    if (!parts) return Fail<std::optional<RegKey>>(RegError::Failed);
    return TheRegistry().Call<std::optional<RegKey>>(Access::Create, [&](Database& db) -> std::optional<RegKey> {
        if (const auto id = db.FindKey(FoldedPath(*parts, parts->size()))) return KeyHandle(*id);
        Transaction transaction(db);
        const std::int64_t id = MakeKey(db, *parts);
        transaction.Commit();
        return KeyHandle(id);
    });
}

std::optional<std::uint32_t> RegQueryValueSize(const RegKey& key, std::u16string_view name) {
    return TheRegistry().Call<std::optional<std::uint32_t>>(
        Access::Existing, [&](Database& db) { return db.ValueSize(KeyId(key), name); });
}

std::optional<RegValue> RegQueryValue(const RegKey& key, std::u16string_view name) {
    return TheRegistry().Call<std::optional<RegValue>>(
        Access::Existing, [&](Database& db) { return db.Value(KeyId(key), name); });
}

bool RegSetValue(const RegKey& key, std::u16string_view name, RegType type,
                 std::span<const std::byte> data) {
    if (name.size() > kMaxValueName || name.find(u'\0') != std::u16string_view::npos) return Fail<bool>(RegError::Failed);
    // A key deleted meanwhile fails the foreign key, and the call reports false.
    return TheRegistry().Call<bool>(Access::Existing, [&](Database& db) {
        db.SetValue(KeyId(key), name, type, data);
        return true;
    });
}

bool RegFlushKey(const RegKey& key) {
    // Every write was committed with a full sync already.
    return TheRegistry().Call<bool>(Access::Existing, [&](Database& db) { return db.KeyExists(KeyId(key)); });
}

bool RegDeleteValue(const RegKey& key, std::u16string_view name) {
    return TheRegistry().Call<bool>(Access::Existing,
                                    [&](Database& db) { return db.DeleteValue(KeyId(key), name); });
}

std::vector<std::u16string> RegEnumValues(const RegKey& key) {
    return TheRegistry().Call<std::vector<std::u16string>>(
        Access::Existing, [&](Database& db) { return db.ValueNames(KeyId(key)); });
}

std::vector<std::u16string> RegEnumKeys(const RegKey& key) {
    return TheRegistry().Call<std::vector<std::u16string>>(
        Access::Existing, [&](Database& db) { return db.SubkeyNames(KeyId(key)); });
}

bool RegDeleteTree(std::u16string_view subkey) {
    const auto parts = KeyParts(subkey);
    // The root itself is never deleted.
    if (!parts || parts->empty()) return Fail<bool>(RegError::Failed);
    const std::string path = FoldedPath(*parts, parts->size());
    return TheRegistry().Call<bool>(Access::Existing, [&](Database& db) { return db.DeleteTree(path); });
}

}  // namespace platform

namespace platform {

// Held by its thread from begin to end; `transaction` is empty once it has ended.
struct RegTransaction::Impl {
    std::unique_lock<std::recursive_mutex> lock;
    std::optional<Transaction> transaction;

    ~Impl() {
        if (!transaction) return;
        transaction.reset();
        TheRegistry().SetHolding(false);
    }
};

RegTransaction::RegTransaction(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegTransaction::RegTransaction(RegTransaction&&) noexcept = default;
RegTransaction& RegTransaction::operator=(RegTransaction&&) noexcept = default;
RegTransaction::~RegTransaction() = default;

std::optional<RegTransaction> RegBeginTransaction() {
    Registry& registry = TheRegistry();
    auto impl = std::make_unique<RegTransaction::Impl>();
    impl->lock = registry.Hold();
    if (registry.Holding()) return Fail<std::optional<RegTransaction>>(RegError::Failed);
    const bool begun = registry.Call<bool>(Access::Create, [&](Database& db) {
        impl->transaction.emplace(db);
        return true;
    });
    if (!begun) return std::nullopt;
    registry.SetHolding(true);
    return RegTransaction(std::move(impl));
}

bool RegTransaction::Commit() {
    if (!impl_) return false;
    const bool committed = TheRegistry().Call<bool>(Access::Existing, [&](Database&) {
        impl_->transaction->Commit();
        return true;
    });
    impl_.reset();
    return committed;
}

}  // namespace platform

namespace platform::linux_host {

std::filesystem::path RegistryFile() {
    return DeviceRoot() / "Windows" / "registry.db";
}

bool CreateRegistry(const std::filesystem::path& file, std::span<const FirstValue> values) {
    try {
        CreateDatabaseFile(file);
        Database db(file, static_cast<int>(platform::kRegDefaultWait.count()));
        Transaction transaction(db);
        for (const FirstValue& value : values) {
            const auto parts = KeyParts(value.key);
            if (!parts) return false;
            const std::int64_t id = MakeKey(db, *parts);
            if (value.name.empty()) continue;
            const std::string text = NameBytes(std::u16string(value.text) + u'\0');
            db.SetValue(id, value.name, RegType::Sz, std::as_bytes(std::span(text.data(), text.size())));
        }
        transaction.Commit();
        db.Checkpoint();
        return true;
    } catch (const DbError&) {
        return false;
    }
}

}  // namespace platform::linux_host
