// The device registry on Linux: one SQLite database inside the device, shared by every
// program that runs on it.
//
// Durability. The database runs in WAL mode with synchronous=FULL, and every call that
// changes something is one committed transaction: a value is durable when RegSetValue
// returns, and RegFlushKey only confirms that the key still exists. RegBeginTransaction
// widens that one transaction to every call of its thread until it commits or ends.
#include "platform/registry.h"

#include <mutex>
#include <optional>
#include <utility>

#include "platform/handle_members.h"
#include "platform/linux/device.h"
#include "platform/linux/registry_database.h"
#include "platform/linux/registry_file.h"
#include "platform/linux/registry_names.h"
#include "platform/linux/registry_schema.h"
#include "platform/linux/registry_wait.h"
#include "platform/text.h"

namespace platform {

// A key handle is its id; it holds nothing open.
struct RegKeyImpl {
    std::int64_t id;
};

}  // namespace platform

namespace {

using namespace platform::linux_host::registry;

std::int64_t KeyId(const platform::RegKey& key) {
    return key.impl().id;
}

}  // namespace

namespace platform {

template class Handle<RegKeyImpl>;

namespace {

RegKey KeyHandle(std::int64_t id) {
    return RegKey(std::make_unique<RegKey::Impl>(RegKey::Impl{id}));
}

}  // namespace

RegError RegLastError() { return LastError(); }

void RegSetWait(std::chrono::milliseconds wait) { SetWait(wait); }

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
    if (name.size() > kRegMaxValueNameLength || name.find(u'\0') != std::u16string_view::npos) return Fail<bool>(RegError::Failed);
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

// Held by its thread from begin to end; `transaction` is empty once it has ended.
struct RegTransactionImpl {
    std::unique_lock<std::recursive_mutex> lock;
    std::optional<Transaction> transaction;

    ~RegTransactionImpl() {
        if (!transaction) return;
        transaction.reset();
        TheRegistry().SetHolding(false);
    }
};

template class Handle<RegTransactionImpl>;

RegTransaction::RegTransaction(std::unique_ptr<Impl> impl) : handle_(std::move(impl)) {}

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
    if (!handle_) return false;
    const bool committed = TheRegistry().Call<bool>(Access::Existing, [&](Database&) {
        handle_.impl().transaction->Commit();
        return true;
    });
    handle_.Close();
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
    } catch (const sqlite::Error&) {
        return false;
    }
}

}  // namespace platform::linux_host
