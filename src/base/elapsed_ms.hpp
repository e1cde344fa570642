#pragma once

#include <chrono>
#include <cstdint>

namespace sorrelbay::util {

// Whole milliseconds on the steady clock since `start`; never negative.
inline std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) noexcept {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return ms < 0 ? 0u : static_cast<std::uint64_t>(ms);
}

}  // namespace sorrelbay::util
