// Another program's hold on a device's registry: a second SQLite connection that keeps the
// write lock (BEGIN IMMEDIATE) or the exclusive lock (locking_mode=EXCLUSIVE) while it lives.
// An exclusive lock is taken only while no other connection has the file open.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

namespace vorlane_test {

enum class Hold { Write, Exclusive };

class RegistryHolder {
public:
    RegistryHolder(const std::filesystem::path& file, Hold hold) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const char* sql = hold == Hold::Write
                              ? "BEGIN IMMEDIATE"
                              : "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM vals";
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~RegistryHolder() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    RegistryHolder(const RegistryHolder&) = delete;
    RegistryHolder& operator=(const RegistryHolder&) = delete;

private:
    sqlite3* db_ = nullptr;
};

}  // namespace vorlane_test
