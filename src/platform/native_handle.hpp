#pragma once

// An owned native handle (descriptor on linux, HANDLE on windows) held as an integer, for types
// whose header both targets share; closed when dropped. The close is defined per target.

#include <cstdint>

#include "platform/unique_handle.hpp"

namespace sorrelbay::platform {

struct NativeHandleTraits {
    using value_type = std::intptr_t;
    static constexpr std::intptr_t invalid() noexcept { return -1; }
    static constexpr bool is_valid(std::intptr_t value) noexcept { return value != -1; }
    static void close(std::intptr_t value) noexcept;
};
using NativeHandle = UniqueHandle<NativeHandleTraits>;

}  // namespace sorrelbay::platform
