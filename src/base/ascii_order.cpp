/*
 * Orders and de-duplicates texts while folding only the ASCII letters A to Z to lower case, byte
 * by byte, so UTF-8 above 127 compares unchanged.
 */
#include "base/ascii_order.hpp"

#include <algorithm>

#include "base/text_rules.hpp"

namespace sorrelbay::core {

namespace {

unsigned char fold(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

}  // namespace

bool ascii_case_insensitive_less(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold(a[i]);
        const unsigned char y = fold(b[i]);
        // The first differing folded byte decides; "Apple" and "apricot" are told apart at 'p'
        // against 'r'.
        if (x != y) return x < y;
    }
    // When one text is a prefix of the other, the shorter is less: "ab" before "ABC". Equal texts
    // give false.
    return a.size() < b.size();
}

bool kind_then_ascii_case_insensitive_less(std::uint8_t kind_a, std::string_view a, std::uint8_t kind_b,
                                           std::string_view b) noexcept {
    if (kind_a != kind_b) return kind_a < kind_b;
    return ascii_case_insensitive_less(a, b);
}

void dedup_adjacent_strings(std::vector<std::string>& texts) {
    if (texts.size() < 2) return;
    std::size_t write = 1;
    for (std::size_t read = 1; read < texts.size(); ++read) {
        // Each entry is compared with the last one kept, so ["A", "a", "A", "b"] becomes ["A",
        // "b"].
        if (util::ascii_equals_ignore_case(texts[write - 1], texts[read])) continue;
        // Skipping the move when write equals read avoids moving an entry onto itself.
        if (write != read) texts[write] = std::move(texts[read]);
        ++write;
    }
    texts.resize(write);
}

}  // namespace sorrelbay::core
