// The device registry, HKEY_LOCAL_MACHINE only: the one root this system uses.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"

namespace platform {

enum class RegType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

struct RegValue {
    RegType type = RegType::None;
    std::vector<std::byte> data;
};

// An open key; closing it is RegCloseKey. Move-only.
struct RegKeyImpl;
using RegKey = Handle<RegKeyImpl>;

// The device's limits: a key name part of 255 characters, 512 levels of keys below the
// root, a value name of 16 383 characters. A call past them fails.
inline constexpr std::size_t kRegMaxKeyNameLength = 255;
inline constexpr std::size_t kRegMaxKeyDepth = 512;
inline constexpr std::size_t kRegMaxValueNameLength = 16383;

// A write transaction: every change that this thread makes to the registry while it is
// open is applied at once by Commit, and none of it when the transaction ends without
// Commit, when a call in it failed, or when the program is killed before Commit returns.
// Other programs see none of it until then and their writes wait; other threads of this
// program wait for the registry. One at a time in a program. A key opened in a transaction
// that applied nothing is not used after it. Move-only.
struct RegTransactionImpl;
class RegTransaction {
public:
    using Impl = RegTransactionImpl;
    explicit RegTransaction(std::unique_ptr<Impl> impl);

    // True when every change is applied and durable; false when none is.
    bool Commit();

private:
    Handle<Impl> handle_;
};

// Why the calling thread's last registry call gave nothing (none, false); None after a call
// that gave its result.
enum class RegError {
    None,
    NotFound,      // no such key or value, or no registry yet
    Busy,          // another program held the registry for longer than the wait
    AccessDenied,  // this user may not read or write the registry
    Failed,        // anything else
};
RegError RegLastError();

// How long a call waits for another program that holds the registry before it fails with
// RegError::Busy; the same for every thread of the program. kRegDefaultWait until set.
inline constexpr std::chrono::milliseconds kRegDefaultWait{30000};
void RegSetWait(std::chrono::milliseconds wait);

// Where the registry is kept, as a message names it (on Linux its file).
std::u16string RegLocation();

// None when the registry cannot be written, or when a transaction is open already.
std::optional<RegTransaction> RegBeginTransaction();

// Opens an existing key below HKEY_LOCAL_MACHINE ("SOFTWARE\Apps\Vorlane\Settings");
// none when it does not exist.
std::optional<RegKey> RegOpenKey(std::u16string_view subkey);

// Opens a key, creating it and every missing key above it first. A name that holds a NUL,
// which no call of the device can pass, creates nothing.
std::optional<RegKey> RegCreateKey(std::u16string_view subkey);

// RegQueryValueEx with no buffer: the size in bytes of the value's data.
std::optional<std::uint32_t> RegQueryValueSize(const RegKey& key, std::u16string_view name);

// RegQueryValueEx with a buffer: the data and type, exactly as they were written.
std::optional<RegValue> RegQueryValue(const RegKey& key, std::u16string_view name);

// Fails for a name past the limits or holding a NUL.
bool RegSetValue(const RegKey& key, std::u16string_view name, RegType type,
                 std::span<const std::byte> data);

// Makes every write to the key so far durable.
bool RegFlushKey(const RegKey& key);

bool RegDeleteValue(const RegKey& key, std::u16string_view name);

// What an editor of the registry needs besides the calls above: the names of a key's
// values and direct subkeys (in the case they were created with), and the removal of a
// key with everything below it.
std::vector<std::u16string> RegEnumValues(const RegKey& key);
std::vector<std::u16string> RegEnumKeys(const RegKey& key);
bool RegDeleteTree(std::u16string_view subkey);

}  // namespace platform
