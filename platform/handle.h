// A handle: the one owner of an object of the device (an open key, a find, a snapshot, a
// process), which closes the object when it goes. Move-only; a handle moved from owns
// nothing. Each back end defines the object T and what opening and closing a handle of it
// does (platform/handle_members.h).
#pragma once

#include <memory>

namespace platform {

template <typename T>
class Handle {
public:
    using Impl = T;

    explicit Handle(std::unique_ptr<T> impl);
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    ~Handle();

    T& impl() const { return *impl_; }
    explicit operator bool() const { return impl_ != nullptr; }

    // Closes the object now rather than when the handle goes.
    void Close() noexcept;

private:
    std::unique_ptr<T> impl_;
};

}  // namespace platform
