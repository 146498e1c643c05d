// FNV-1a: a hash that is the same on every machine and in every build, for names that
// other processes must derive alike.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace platform::linux_host {

// The 32-bit or the 64-bit hash of `bytes`.
template <typename Hash>
Hash Fnv1a(std::string_view bytes) {
    static_assert(std::is_same_v<Hash, std::uint32_t> || std::is_same_v<Hash, std::uint64_t>);
    Hash hash = 0;
    Hash prime = 0;
    if constexpr (std::is_same_v<Hash, std::uint32_t>) {
        hash = 2166136261u;
        prime = 16777619u;
    } else {
        hash = 14695981039346656037u;
        prime = 1099511628211u;
    }
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= prime;
    }
    return hash;
}

}  // namespace platform::linux_host
