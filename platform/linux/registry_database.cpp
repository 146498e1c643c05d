/*
 * Runs the registry's prepared statements, binding names in their stored byte form and turning
 * rows into ids, values and names. Keys are found by folded path and values by key id and folded
 * name, so letter case does not matter. Lookups that find no row return nothing. MakeKey builds on
 * FindKey and InsertKey and needs a transaction around it, so that a failure leaves no half-made
 * path.
 */
#include "platform/linux/registry_database.h"

#include "platform/linux/registry_names.h"
#include "platform/linux/registry_schema.h"

namespace platform::linux_host::registry {

using sqlite::Run;

Database::Database(const std::filesystem::path& file, int busyTimeoutMs) : db_(OpenDatabase(file, busyTimeoutMs)) {}

std::optional<std::int64_t> Database::FindKey(const std::string& path) {
    Run run(findKey_);
    if (!run.Bind(1, path).Step()) return std::nullopt;
    return run.Int(0);
}

bool Database::KeyExists(std::int64_t id) {
    Run run(keyExists_);
    return run.Bind(1, id).Step();
}

std::int64_t Database::InsertKey(std::int64_t parent, std::u16string_view name, const std::string& path) {
    Run(insertKey_).Bind(1, parent).Bind(2, NameBytes(name)).Bind(3, path).Finish();
    // The row id is the key's id, as the column is an INTEGER PRIMARY KEY; another insert on this
    // connection would replace it.
    return sqlite3_last_insert_rowid(db_.get());
}

bool Database::DeleteTree(const std::string& path) {
    Run(deleteTree_).Bind(1, path).Finish();
    // False when no key matched, which includes the root, since the statement skips a key without
    // a parent.
    return sqlite3_changes(db_.get()) > 0;
}

std::optional<std::uint32_t> Database::ValueSize(std::int64_t key, std::u16string_view name) {
    Run run(valueSize_);
    if (!run.Bind(1, key).Bind(2, FoldedBytes(name)).Step()) return std::nullopt;
    return static_cast<std::uint32_t>(run.Int(0));
}

std::optional<RegValue> Database::Value(std::int64_t key, std::u16string_view name) {
    Run run(value_);
    if (!run.Bind(1, key).Bind(2, FoldedBytes(name)).Step()) return std::nullopt;
    return RegValue{static_cast<RegType>(run.Int(0)), run.Bytes(1)};
}

// Overwriting replaces only type and data: a value first written as "Name" keeps that spelling
// when set as "NAME".
void Database::SetValue(std::int64_t key, std::u16string_view name, RegType type, std::span<const std::byte> data) {
    Run(setValue_)
        .Bind(1, key)
        .Bind(2, FoldedBytes(name))
        .Bind(3, NameBytes(name))
        .Bind(4, static_cast<std::int64_t>(type))
        .Bind(5, data)
        .Finish();
}

bool Database::DeleteValue(std::int64_t key, std::u16string_view name) {
    Run(deleteValue_).Bind(1, key).Bind(2, FoldedBytes(name)).Finish();
    return sqlite3_changes(db_.get()) > 0;
}

std::vector<std::u16string> Database::Names(const Statement& statement, std::int64_t key) {
    std::vector<std::u16string> names;
    Run run(statement);
    run.Bind(1, key);
    while (run.Step()) names.push_back(run.Name(0));
    return names;
}

// With A present, the parts A, B find A's id and insert B below it. No parts give the root.
std::int64_t MakeKey(Database& db, const std::vector<std::u16string_view>& parts) {
    std::int64_t id = kRootId;
    for (std::size_t depth = 1; depth <= parts.size(); ++depth) {
        const std::string path = FoldedPath(parts, depth);
        const auto existing = db.FindKey(path);
        id = existing ? *existing : db.InsertKey(id, parts[depth - 1], path);
    }
    return id;
}

}  // namespace platform::linux_host::registry
