#pragma once

// The table behind unicode_is_alphanumeric, generated from the Unicode Character Database by
// scripts/gen_unicode_alnum.py into unicode_alnum_table.cpp.

#include <cstddef>

#include "base/unicode_lower_table.hpp"

namespace sorrelbay::util::unicode_tables {

// Sorted, disjoint ranges of the Alphabetic and numeric (Nd, Nl, No) code points.
extern const CodeRange kAlphanumericRanges[];
extern const std::size_t kAlphanumericRangeCount;

}  // namespace sorrelbay::util::unicode_tables
