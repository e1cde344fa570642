#pragma once

// Tables behind unicode_full_lowercase, generated from the Unicode Character Database by
// scripts/gen_unicode_lower.py into unicode_lower_table.cpp.

#include <cstddef>
#include <cstdint>

namespace sorrelbay::util::unicode_tables {

// Every code point first, first + stride, ... up to last lower-cases to itself + delta.
struct LowerRange {
    char32_t first;
    char32_t last;
    std::uint8_t stride;
    std::int32_t delta;
};

// A code point whose lower case is more than one code point.
struct MultiLower {
    char32_t code_point;
    std::uint8_t length;
    char32_t lower[3];
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

extern const LowerRange kLowerRanges[];
extern const std::size_t kLowerRangeCount;
extern const MultiLower kMultiLower[];
extern const std::size_t kMultiLowerCount;
extern const CodeRange kCasedRanges[];
extern const std::size_t kCasedRangeCount;
extern const CodeRange kCaseIgnorableRanges[];
extern const std::size_t kCaseIgnorableRangeCount;

}  // namespace sorrelbay::util::unicode_tables
