// The registry's queries on one open database: the connection and the statements that the
// registry calls use, and its write transactions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/sqlite_db.h"
#include "platform/registry.h"

namespace platform::linux_host::registry {

class Database {
public:
    Database(const std::filesystem::path& file, int busyTimeoutMs);

    // How long SQLite itself waits for another program's lock in one attempt.
    void SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_.get(), milliseconds); }

    std::optional<std::int64_t> FindKey(const std::string& path);
    bool KeyExists(std::int64_t id);
    std::int64_t InsertKey(std::int64_t parent, std::u16string_view name, const std::string& path);
    bool DeleteTree(const std::string& path);
    std::optional<std::uint32_t> ValueSize(std::int64_t key, std::u16string_view name);
    std::optional<RegValue> Value(std::int64_t key, std::u16string_view name);
    void SetValue(std::int64_t key, std::u16string_view name, RegType type, std::span<const std::byte> data);
    bool DeleteValue(std::int64_t key, std::u16string_view name);
    std::vector<std::u16string> ValueNames(std::int64_t key) { return Names(valueNames_, key); }
    std::vector<std::u16string> SubkeyNames(std::int64_t key) { return Names(subkeyNames_, key); }

    bool InTransaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }
    void Begin() { sqlite::Run(begin_).Finish(); }
    void Commit() { sqlite::Run(commit_).Finish(); }
    void Rollback() noexcept { sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr); }
    // Copies the log back into the database and empties it, waiting for other programs'
    // calls no longer than the busy timeout. A program that opens the database alone
    // rebuilds its view of the log from the whole file, so only an emptied log stops
    // growing.
    void Checkpoint() noexcept {
        sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }

private:
    using Statement = sqlite::Statement;

    static std::vector<std::u16string> Names(const Statement& statement, std::int64_t key);

    sqlite::Connection db_;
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

// The key of these parts, made with every missing key above it; inside a transaction.
std::int64_t MakeKey(Database& db, const std::vector<std::u16string_view>& parts);

}  // namespace platform::linux_host::registry
