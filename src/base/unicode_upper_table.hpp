#pragma once

// Tables behind unicode_full_uppercase, generated from the Unicode Character Database by
// scripts/gen_unicode_upper.py into unicode_upper_table.cpp.

#include <cstddef>
#include <cstdint>

namespace sorrelbay::util::unicode_tables {

// Every code point first, first + stride, ... up to last upper-cases to itself + delta.
struct UpperRange {
    char32_t first;
    char32_t last;
    std::uint8_t stride;
    std::int32_t delta;
};

// A code point whose upper case is more than one code point.
struct MultiUpper {
    char32_t code_point;
    std::uint8_t length;
    char32_t upper[3];
};

extern const UpperRange kUpperRanges[];
extern const std::size_t kUpperRangeCount;
extern const MultiUpper kMultiUpper[];
extern const std::size_t kMultiUpperCount;

}  // namespace sorrelbay::util::unicode_tables
