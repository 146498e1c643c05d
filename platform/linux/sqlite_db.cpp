/*
 * Turns SQLite result codes into exceptions while a Run borrows a Statement's handle to bind
 * values, step through rows and read columns. Values are bound before the first Step, and columns
 * read only after a Step that returned true.
 */
#include "platform/linux/sqlite_db.h"

#include "platform/text.h"

namespace platform::linux_host::sqlite {

bool IsBusy(int code) {
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT, 517, masks to 5,
    // SQLITE_BUSY.
    const int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void Check(int code) {
    if (code != SQLITE_OK) throw Error{code};
}

void Exec(sqlite3* db, const char* sql) {
    Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

void Configure() {
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

sqlite3_stmt* Statement::get() const {
    // A failed prepare leaves stmt_ null, so the next call tries again.
    if (stmt_ == nullptr) Check(sqlite3_prepare_v3(db_, sql_, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr));
    return stmt_;
}

Run& Run::Bind(int index, std::int64_t number) {
    Check(sqlite3_bind_int64(stmt_, index, number));
    return *this;
}

// SQLITE_STATIC makes SQLite keep only the pointer, so the bytes must outlive the run unchanged.
Run& Run::Bind(int index, std::span<const std::byte> bytes) {
    // A null pointer would bind NULL, not an empty blob.
    Check(bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                        : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC));
    return *this;
}

Run& Run::Bind(int index, const std::string& bytes) {
    return Bind(index, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

bool Run::Step() {
    // Check would throw on SQLITE_ROW and SQLITE_DONE, which are not SQLITE_OK.
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    throw Error{code};
}

void Run::Finish() {
    while (Step()) {
    }
}

std::vector<std::byte> Run::Bytes(int column) const {
    const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    return data == nullptr ? std::vector<std::byte>{} : std::vector<std::byte>(data, data + size);
}

std::u16string Run::Name(int column) const { return platform::FromUtf16Le(Bytes(column)); }

// The view points into SQLite's memory, valid only until the next Step or the run's end.
std::string_view Run::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text == nullptr ? std::string_view() : std::string_view(text);
}

}  // namespace platform::linux_host::sqlite
