// A thin wrapper of SQLite for the registry: failures as exceptions, statements prepared at
// first use, and runs that reset themselves.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_host::sqlite {

// Any SQLite failure; it unwinds the call that met it.
struct Error {
    int code;
};

// Whether the failure is another connection's lock.
bool IsBusy(int code);

void Check(int code);
void Exec(sqlite3* db, const char* sql);

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

// Before SQLite's first use in the process: no page cache or lookaside kept aside ahead of
// need, and no memory statistics.
void Configure();

// Prepared at its first use, so that a program runs SQLite's compiler only for the
// statements it needs and keeps the rest of that code out of memory.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db), sql_(sql) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const;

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

    Run& Bind(int index, std::int64_t number);
    Run& Bind(int index, std::span<const std::byte> bytes);
    Run& Bind(int index, const std::string& bytes);

    // True while there is a row to read.
    bool Step();
    void Finish();

    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::vector<std::byte> Bytes(int column) const;
    std::u16string Name(int column) const;
    std::string_view Text(int column) const;

private:
    sqlite3_stmt* stmt_;
};

// Runs `body` in one write transaction on a connection being opened, rolled back when it
// fails.
template <typename Body>
void InWriteTransaction(sqlite3* db, Body&& body) {
    Exec(db, "BEGIN IMMEDIATE");
    try {
        body();
        Exec(db, "COMMIT");
    } catch (const Error&) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace platform::linux_host::sqlite
