// Handle's members, for the back end that defines a handle's object T: it specialises
// HandleEvents<T> where opening or closing does more than make and free T, and
// instantiates Handle<T> once ("template class platform::Handle<T>;").
#pragma once

#include <memory>
#include <utility>

#include "platform/handle.h"

namespace platform {

template <typename T>
struct HandleEvents {
    static void Opened(T&) {}
    static void Closed(T&) {}
};

template <typename T>
Handle<T>::Handle(std::unique_ptr<T> impl) : impl_(std::move(impl)) {
    if (impl_) HandleEvents<T>::Opened(*impl_);
}

template <typename T>
Handle<T>::Handle(Handle&& other) noexcept : impl_(std::move(other.impl_)) {}

template <typename T>
Handle<T>& Handle<T>::operator=(Handle&& other) noexcept {
    if (this != &other) {
        Close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

template <typename T>
Handle<T>::~Handle() {
    Close();
}

template <typename T>
void Handle<T>::Close() noexcept {
    if (!impl_) return;
    HandleEvents<T>::Closed(*impl_);
    impl_.reset();
}

}  // namespace platform
