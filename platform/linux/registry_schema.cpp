// Schema. `keys` holds one row per key: its parent, its last name part as first created,
// and its whole path with every part case-folded, which is unique and finds a key in one
// lookup. The root, HKEY_LOCAL_MACHINE itself, is the row with the empty path. `vals`
// holds the values of a key, found by their folded name, with the name as first written,
// the type and the data as the bytes that were set. Names are stored as UTF-16LE blobs.
// Key ids are never reused (AUTOINCREMENT): a handle to a deleted key can never reach a
// key made later.
#include "platform/linux/registry_schema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/registry_names.h"

namespace platform::linux_host::registry {

namespace {

namespace fs = std::filesystem;
using sqlite::Exec;
using sqlite::Run;
using sqlite::Statement;

// Version 1 folded the names of fewer scripts; version 2 folds them as platform::FoldCase.
constexpr int kSchemaVersion = 2;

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

int UserVersion(sqlite3* db) {
    const Statement statement(db, "PRAGMA user_version");
    Run run(statement);
    return run.Step() ? static_cast<int>(run.Int(0)) : 0;
}

void SwitchToWal(sqlite3* db) {
    const Statement statement(db, "PRAGMA journal_mode=WAL");
    Run run(statement);
    const bool wal = run.Step() && run.Text(0) == "wal";
    if (!wal) throw sqlite::Error{SQLITE_CANTOPEN};
}

// Lays out a new database; several programs may meet here at once on a new device.
void CreateSchema(sqlite3* db) {
    SwitchToWal(db);
    sqlite::InWriteTransaction(db, [db] { Exec(db, kSchema); });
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
    sqlite::InWriteTransaction(db, [db] {
        if (UserVersion(db) == 1) RefoldNames(db);
    });
}

void SyncDirectory(const fs::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

sqlite::Connection OpenDatabase(const fs::path& file, int busyTimeoutMs) {
    sqlite3* raw = nullptr;
    // Never SQLITE_OPEN_CREATE: the file is made by CreateDatabaseFile, with its mode.
    const int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                     nullptr);
    sqlite::Connection db(raw);
    sqlite::Check(code);
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    Exec(db.get(), "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    // The registry is a few pages: a small cache holds it. The log is copied back every 32
    // pages, so that it stays short and reads quick even after a program was killed
    // before it could empty the log.
    Exec(db.get(), "PRAGMA cache_size=-128; PRAGMA wal_autocheckpoint=32; PRAGMA journal_size_limit=131072;");
    if (UserVersion(db.get()) == 0) CreateSchema(db.get());
    if (UserVersion(db.get()) == 1) UpgradeSchema(db.get());
    if (UserVersion(db.get()) != kSchemaVersion) throw sqlite::Error{SQLITE_NOTADB};
    return db;
}

void CreateDatabaseFile(const fs::path& file) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return;
        throw sqlite::Error{SQLITE_CANTOPEN};
    }
    const bool made = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!made) throw sqlite::Error{SQLITE_CANTOPEN};
    SyncDirectory(file.parent_path());
}

}  // namespace platform::linux_host::registry
