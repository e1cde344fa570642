#pragma once

// What a deep-walk test reads of its own memory (linux): the resident size and its peak from
// /proc/self/status, and the live heap (the address sanitizer's count when it is linked in).

#if !defined(_WIN32)

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

// The address sanitizer's count of live heap bytes, and its release of the freed memory it keeps
// in quarantine, when it is linked in.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" __attribute__((weak)) void __sanitizer_purge_allocator();

namespace sorrelbay::test {

// A /proc/self/status value in KiB.
inline std::optional<std::uint64_t> status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

// Bytes allocated on the heap and not yet freed (freed memory the sanitizer keeps in quarantine
// for a while does not count).
inline std::size_t live_heap_bytes() {
    if (&::__sanitizer_get_current_allocated_bytes != nullptr) return ::__sanitizer_get_current_allocated_bytes();
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

inline bool sanitizer_purge_available() { return &::__sanitizer_purge_allocator != nullptr; }
inline void purge_sanitizer_allocator() {
    if (sanitizer_purge_available()) ::__sanitizer_purge_allocator();
}

// Starts a fresh peak at the current resident size, where the kernel allows it.
inline void reset_peak_resident_size() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace sorrelbay::test

#endif
