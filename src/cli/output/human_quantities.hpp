#pragma once

// Sizes and durations as people read them. Sizes count in multiples of 1024 with the units B, KB,
// MB, GB and TB; the unit is chosen on the exact value, before rounding.

#include <cstdint>
#include <string>

namespace sorrelbay::cli {

// The report's size text: two decimals below 10, one from 10 (1.00 KB, 10.0 KB, 1024.0 KB).
std::string format_byte_size(std::uint64_t bytes);

// The progress lines' size text: always one decimal (1.0 KB, 1.5 KB).
std::string format_progress_byte_size(std::uint64_t bytes);

// "999 ms" below a second, else seconds with one decimal ("1.0 s", "75.3 s").
std::string format_elapsed_ms(std::uint64_t elapsed_ms);

}  // namespace sorrelbay::cli
