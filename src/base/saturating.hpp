#pragma once

// Sums of bytes and counts stop at the largest value instead of wrapping, or refuse to overflow.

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

// Adds `value` to `total` unless the sum would not fit: then false, and `total` stays.
constexpr bool checked_accumulate(std::uint64_t& total, std::uint64_t value) noexcept {
    if (value > std::numeric_limits<std::uint64_t>::max() - total) return false;
    total += value;
    return true;
}

}  // namespace sorrelbay::util
