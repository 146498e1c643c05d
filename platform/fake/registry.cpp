/*
 * Keeps the fake device's registry as a tree of Key nodes in memory and answers the platform's
 * registry calls from it. A call on a key takes the lock, passes Admit, which refuses it if the
 * registry is denied or held and otherwise clears the thread's last error, and then walks the tree
 * by path. Answer afterwards turns a miss into NotFound. A transaction copies the tree at its
 * start, and its impl's destructor puts that copy back unless it was committed. The functions in
 * namespace fake use the same tree and lock but skip Admit and the log, so a test can arrange and
 * inspect a registry that refuses the program.
 */
#include "platform/registry.h"

#include "platform/fake/state.h"
#include "platform/handle_members.h"
#include "platform/text.h"

namespace platform {

// A key handle remembers its path, not the key: a key deleted under an open handle makes
// every later call on the handle fail, as on the device.
struct RegKeyImpl {
    std::u16string path;
};

// Counts open key handles in HandleCount(). A specialisation must be declared before anything
// instantiates it, so it stays above the instantiation of Handle below.
template <>
struct HandleEvents<RegKeyImpl> : fake::detail::CountedHandle<RegKeyImpl> {};

template class Handle<RegKeyImpl>;

}  // namespace platform

namespace {

using fake::detail::Device;
using fake::detail::Fold;
using fake::detail::Key;
using fake::detail::NamedValue;

// Walks down one folded part at a time, so case does not matter; an empty path has no parts and
// gives the root. The pointer is good only under the lock, as a delete or a rollback frees keys.
Key* FindKey(Device& device, std::u16string_view path) {
    Key* key = &device.registry;
    for (const std::u16string& part : fake::detail::SplitPath(path)) {
        const auto it = key->subkeys.find(Fold(part));
        if (it == key->subkeys.end()) return nullptr;
        key = it->second.get();
    }
    return key;
}

// Adds only the parts that are missing, and an existing key keeps the spelling it was created
// with: after "Soft\App", creating "SOFT\app\Run" adds just Run.
Key& CreatePath(Device& device, std::u16string_view path) {
    Key* key = &device.registry;
    for (const std::u16string& part : fake::detail::SplitPath(path)) {
        auto& slot = key->subkeys[Fold(part)];
        if (!slot) slot = std::make_unique<Key>(Key{part, {}, {}});
        key = slot.get();
    }
    return *key;
}

const NamedValue* FindValue(Device& device, std::u16string_view path, std::u16string_view name) {
    Key* key = FindKey(device, path);
    if (!key) return nullptr;
    const auto it = key->values.find(Fold(name));
    return it == key->values.end() ? nullptr : &it->second;
}

// try_emplace leaves an existing entry alone, so the name keeps its first spelling while type and
// data are replaced by the assignment after it.
void Store(Key& key, std::u16string_view name, platform::RegValue value) {
    auto [it, added] = key.values.try_emplace(Fold(name), NamedValue{std::u16string(name), {}});
    it->second.value = std::move(value);
}

bool HoldsNul(std::u16string_view name) {
    return name.find(u'\0') != std::u16string_view::npos;
}

// A copy of the key and everything below it, as a transaction finds them at its start.
Key CopyTree(const Key& key) {
    Key copy{key.name, key.values, {}};
    for (const auto& [folded, child] : key.subkeys) {
        // Subkeys are held by unique_ptr and cannot be copied with the map, so each child is
        // cloned by recursion; the copy shares no node with the live tree.
        copy.subkeys.emplace(folded, std::make_unique<Key>(CopyTree(*child)));
    }
    return copy;
}

// Whether a RegTransaction is open; guarded by the device's lock.
bool& TransactionOpen() {
    static bool open = false;
    return open;
}

std::string ValueLine(std::string_view call, const platform::RegKey& key, std::u16string_view name) {
    return std::string(call) + " " + fake::detail::ToUtf8(key.impl().path) + "\\" +
           fake::detail::ToUtf8(name);
}

std::string KeyLine(std::string_view call, std::u16string_view path) {
    return std::string(call) + " " + fake::detail::ToUtf8(path);
}

// The handle keeps the path as the caller spelled it, and later log lines show that spelling.
std::optional<platform::RegKey> KeyHandle(std::u16string_view path) {
    return platform::RegKey(std::make_unique<platform::RegKey::Impl>(std::u16string(path)));
}

// One per thread, so a call on another thread cannot overwrite the error a caller is about to
// read.
thread_local platform::RegError lastError = platform::RegError::None;

enum class Use { Read, Write };

// Why another program's hold or the registry's permissions refuse a call of this kind; the
// refusal of a busy registry comes after the program's whole wait, as on Linux.
std::optional<platform::RegError> Refusal(Device& device, Use use) {
    // Denial comes before any hold and costs no time on the fake clock.
    if (device.registryDenied) return platform::RegError::AccessDenied;
    const bool held = device.registryHold == fake::RegistryHold::Exclusive ||
                      (device.registryHold == fake::RegistryHold::Write && use == Use::Write);
    // The program's own open transaction already has the registry, so another program's hold no
    // longer refuses its calls.
    if (!held || TransactionOpen()) return std::nullopt;
    // Nothing really blocks; the clock just moves on. With a wait of 500 ms, a refusal at 1000
    // returns at 1500.
    device.now += static_cast<std::uint64_t>(device.registryWait.count());
    return platform::RegError::Busy;
}

// Sets RegLastError from the call's result; false when it was refused.
bool Admit(Device& device, Use use) {
    const auto refusal = Refusal(device, use);
    lastError = refusal.value_or(platform::RegError::None);
    return !refusal;
}

// Result is a bool or an optional; a false or empty one is a miss. Call it only after Admit, which
// would otherwise reset the error to None.
template <typename Result>
Result Answer(Result result) {
    if (!result) lastError = platform::RegError::NotFound;
    return result;
}

}  // namespace

namespace platform {

RegError RegLastError() { return lastError; }

void RegSetWait(std::chrono::milliseconds wait) {
    auto lock = fake::detail::Lock();
    fake::detail::State().registryWait = wait;
}

std::u16string RegLocation() { return std::u16string(fake::kRegistryLocation); }

std::optional<RegKey> RegOpenKey(std::u16string_view subkey) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    // Logged before Admit, so a refused call leaves its line too.
    fake::detail::Log(device, KeyLine("RegOpenKey", subkey));
    if (!Admit(device, Use::Read)) return std::nullopt;
    if (!FindKey(device, subkey)) return Answer(std::optional<RegKey>());
    return KeyHandle(subkey);
}

std::optional<RegKey> RegCreateKey(std::u16string_view subkey) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, KeyLine("RegCreateKey", subkey));
    // An existing key is only looked up.
    if (!Admit(device, FindKey(device, subkey) ? Use::Read : Use::Write)) return std::nullopt;
    // Checked after Admit, so a refusal is reported ahead of a bad name, and before CreatePath, so
    // no part of the path is created.
    if (HoldsNul(subkey)) {
        lastError = RegError::Failed;
        return std::nullopt;
    }
    CreatePath(device, subkey);
    return KeyHandle(subkey);
}

// Writes the same log line as RegQueryValue. The size is in bytes, and a value without data gives
// 0, which is not the empty optional of a missing value.
std::optional<std::uint32_t> RegQueryValueSize(const RegKey& key, std::u16string_view name) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, ValueLine("RegQueryValue", key, name));
    if (!Admit(device, Use::Read)) return std::nullopt;
    const NamedValue* value = FindValue(device, key.impl().path, name);
    if (!value) return Answer(std::optional<std::uint32_t>());
    return static_cast<std::uint32_t>(value->value.data.size());
}

std::optional<RegValue> RegQueryValue(const RegKey& key, std::u16string_view name) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, ValueLine("RegQueryValue", key, name));
    if (!Admit(device, Use::Read)) return std::nullopt;
    const NamedValue* value = FindValue(device, key.impl().path, name);
    if (!value) return Answer(std::optional<RegValue>());
    // Returns a copy, because the pointer into the tree must not be used once the lock is gone.
    return value->value;
}

bool RegSetValue(const RegKey& key, std::u16string_view name, RegType type,
                 std::span<const std::byte> data) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, ValueLine("RegSetValue", key, name));
    if (!Admit(device, Use::Write)) return false;
    if (HoldsNul(name)) {
        lastError = RegError::Failed;
        return false;
    }
    Key* target = FindKey(device, key.impl().path);
    if (!target) {
        // The key was deleted under the handle: on Linux a failed reference, not a miss.
        lastError = RegError::Failed;
        return false;
    }
    // Copies the caller's bytes, so the span need not outlive the call.
    Store(*target, name, RegValue{type, {data.begin(), data.end()}});
    return true;
}

bool RegFlushKey(const RegKey& key) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, KeyLine("RegFlushKey", key.impl().path));
    // Counts as a read: a Write hold lets it through and only an Exclusive one refuses it.
    if (!Admit(device, Use::Read)) return false;
    if (!FindKey(device, key.impl().path)) return Answer(false);
    ++device.flushes;
    return true;
}

bool RegDeleteValue(const RegKey& key, std::u16string_view name) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    fake::detail::Log(device, ValueLine("RegDeleteValue", key, name));
    if (!Admit(device, Use::Write)) return false;
    Key* target = FindKey(device, key.impl().path);
    // A deleted key and a missing value both end as NotFound, unlike RegSetValue, which reports
    // Failed for a deleted key.
    return Answer(target && target->values.erase(Fold(name)) > 0);
}

// Names come in the order of their folded form but spelled as first written. A refusal also
// returns an empty list; RegLastError tells it apart.
std::vector<std::u16string> RegEnumValues(const RegKey& key) {
    auto lock = fake::detail::Lock();
    std::vector<std::u16string> names;
    if (!Admit(fake::detail::State(), Use::Read)) return names;
    if (Key* target = FindKey(fake::detail::State(), key.impl().path)) {
        for (const auto& [folded, value] : target->values) names.push_back(value.name);
    }
    return names;
}

std::vector<std::u16string> RegEnumKeys(const RegKey& key) {
    auto lock = fake::detail::Lock();
    std::vector<std::u16string> names;
    if (!Admit(fake::detail::State(), Use::Read)) return names;
    if (Key* target = FindKey(fake::detail::State(), key.impl().path)) {
        for (const auto& [folded, child] : target->subkeys) names.push_back(child->name);
    }
    return names;
}

bool RegDeleteTree(std::u16string_view subkey) {
    auto lock = fake::detail::Lock();
    Device& device = fake::detail::State();
    std::vector<std::u16string> parts = fake::detail::SplitPath(subkey);
    // The root has no parent to erase it from, so an empty path is a mistake in the caller and
    // fails even when the registry is denied.
    if (parts.empty()) fake::detail::Fail("RegDeleteTree of the root key");
    if (!Admit(device, Use::Write)) return false;
    // Copied, since pop_back destroys the string that back() refers to.
    const std::u16string last = parts.back();
    parts.pop_back();
    Key* parent = &device.registry;
    for (const std::u16string& part : parts) {
        const auto it = parent->subkeys.find(Fold(part));
        if (it == parent->subkeys.end()) return Answer(false);
        parent = it->second.get();
    }
    // The parent owns the child, so erasing one entry frees the whole subtree. For "A\B\C" the
    // loop stops at B and C is erased here.
    return Answer(parent->subkeys.erase(Fold(last)) > 0);
}

// The registry as it was at the start, put back unless committed. The fake's threads do
// not wait for an open transaction: its tests write from one thread.
struct RegTransactionImpl {
    // Going back replaces the whole tree, so changes a test made through namespace fake meanwhile
    // are lost too. Key handles survive it because they hold paths.
    Key saved;
    bool committed = false;

    // Takes the lock itself, and the mutex is not recursive: a transaction must not be closed by
    // code that already holds it.
    ~RegTransactionImpl() {
        auto lock = fake::detail::Lock();
        if (!committed) fake::detail::State().registry = std::move(saved);
        TransactionOpen() = false;
    }
};

template class Handle<RegTransactionImpl>;

RegTransaction::RegTransaction(std::unique_ptr<Impl> impl) : handle_(std::move(impl)) {}

std::optional<RegTransaction> RegBeginTransaction() {
    auto lock = fake::detail::Lock();
    // Transactions do not nest; the second is refused and the first stays open.
    if (TransactionOpen()) {
        lastError = RegError::Failed;
        return std::nullopt;
    }
    // Must come before the flag is set, because Refusal ignores holds while a transaction is open.
    if (!Admit(fake::detail::State(), Use::Write)) return std::nullopt;
    TransactionOpen() = true;
    auto impl = std::make_unique<RegTransaction::Impl>();
    impl->saved = CopyTree(fake::detail::State().registry);
    return RegTransaction(std::move(impl));
}

// The changes are already in the tree, so committing only keeps the destructor from undoing them.
// The flag has to be set before Close, since the destructor reads it.
bool RegTransaction::Commit() {
    if (!handle_) return false;
    handle_.impl().committed = true;
    handle_.Close();
    return true;
}

}  // namespace platform

namespace fake {

void CreateKey(std::u16string_view subkey) {
    auto lock = detail::Lock();
    CreatePath(detail::State(), subkey);
}

bool KeyExists(std::u16string_view subkey) {
    auto lock = detail::Lock();
    return FindKey(detail::State(), subkey) != nullptr;
}

// Creates the key and its parents when missing, which RegSetValue does not do.
void SetValue(std::u16string_view subkey, std::u16string_view name, platform::RegType type,
              std::vector<std::byte> data) {
    auto lock = detail::Lock();
    Store(CreatePath(detail::State(), subkey), name, platform::RegValue{type, std::move(data)});
}

void SetText(std::u16string_view subkey, std::u16string_view name, std::u16string_view text) {
    // No lock here: SetValue takes it, and taking it twice on one thread would deadlock. Text
    // below relies on Value in the same way.
    SetValue(subkey, name, platform::RegType::Sz, platform::SzBytes(text));
}

std::optional<platform::RegValue> Value(std::u16string_view subkey, std::u16string_view name) {
    auto lock = detail::Lock();
    const NamedValue* value = FindValue(detail::State(), subkey, name);
    if (!value) return std::nullopt;
    return value->value;
}

std::optional<std::u16string> Text(std::u16string_view subkey, std::u16string_view name) {
    const std::optional<platform::RegValue> value = Value(subkey, name);
    if (!value) return std::nullopt;
    // The stored type is not looked at; the bytes are read as text whatever it is.
    return platform::SzText(value->data);
}

std::size_t FlushCount() {
    auto lock = detail::Lock();
    return detail::State().flushes;
}

void HoldRegistry(RegistryHold hold) {
    auto lock = detail::Lock();
    detail::State().registryHold = hold;
}

void SetRegistryDenied(bool denied) {
    auto lock = detail::Lock();
    detail::State().registryDenied = denied;
}

}  // namespace fake
