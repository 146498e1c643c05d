// Named mutexes and the single-copy start-up of a dialog program.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/handle.h"

namespace platform {

// A named mutex of the device. The name exists while any program holds a mutex of that name.
struct MutexImpl;
class Mutex {
public:
    // Whether the name already existed when this one was made (ERROR_ALREADY_EXISTS).
    bool AlreadyExisted() const { return alreadyExisted_; }

private:
    friend std::optional<Mutex> CreateMutex(std::u16string_view name);
    explicit Mutex(std::unique_ptr<MutexImpl> impl);

    Handle<MutexImpl> handle_;
    bool alreadyExisted_ = false;
};

// Creates the mutex `name`, or opens it when it exists; none when it cannot.
std::optional<Mutex> CreateMutex(std::u16string_view name);

// Admits one running copy of the program. The first copy holds a mutex named after its
// module path, with every "\" replaced by "/", until it ends. A later copy looks, up to 40
// times and 250 ms apart, for a visible top-level window that no other window owns and that
// is not a tool window, of a process that runs the same program (its path compared without
// regard to case), skipping the classes "shfind", "static" and "CursorWindow"; it brings the
// first one it finds to the front with the windows that window owns, and returns false: this
// copy is to end at once. True when this copy is to run.
bool StartSingleCopy();

}  // namespace platform
