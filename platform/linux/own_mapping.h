// An allocator whose every block is a mapping of its own, given back to the system when it
// is freed: a vector that grew leaves no replaced copy resident in the heap, and the room
// that it holds for later growth takes no memory until it is used.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace platform::linux_host {

template <typename T>
struct OwnMapping {
    using value_type = T;

    OwnMapping() = default;
    template <typename U>
    explicit OwnMapping(const OwnMapping<U>&) {}

    T* allocate(std::size_t count) {
        void* block = ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) { ::munmap(block, count * sizeof(T)); }

    friend bool operator==(const OwnMapping&, const OwnMapping&) { return true; }
};

}  // namespace platform::linux_host
