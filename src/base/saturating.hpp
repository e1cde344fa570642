#pragma once

// Sums of bytes and counts stop at the largest value instead of wrapping.

#include <cstdint>
#include <limits>

namespace sorrelbay::util {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

constexpr void saturating_accumulate(std::uint64_t& total, std::uint64_t value) noexcept {
    total = saturating_add(total, value);
}

}  // namespace sorrelbay::util
