#pragma once

// Orders and de-duplication of names that ignore the case of the ASCII letters A to Z only; every
// other byte (UTF-8 above 127 included) compares as it is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorrelbay::core {

// Byte order of the folded texts, a prefix first; texts equal after folding are not less, so a
// stable sort keeps them in input order.
bool ascii_case_insensitive_less(std::string_view a, std::string_view b) noexcept;

// The smaller kind first; within one kind, ascii_case_insensitive_less on the texts.
bool kind_then_ascii_case_insensitive_less(std::uint8_t kind_a, std::string_view a, std::uint8_t kind_b,
                                           std::string_view b) noexcept;

// Removes each entry equal (as above) to the last entry kept before it; only neighbours are
// compared, the first of each run stays, the order is kept.
void dedup_adjacent_strings(std::vector<std::string>& texts);

}  // namespace sorrelbay::core
