#include "base/unicode_alnum.hpp"

#include <algorithm>

#include "base/unicode_alnum_table.hpp"
#include "base/unicode_lower.hpp"
#include "base/utf.hpp"

namespace sorrelbay::util {

bool unicode_is_alphanumeric(char32_t cp) noexcept {
    namespace t = unicode_tables;
    const t::CodeRange* begin = t::kAlphanumericRanges;
    const t::CodeRange* end = begin + t::kAlphanumericRangeCount;
    const auto* it =
        std::upper_bound(begin, end, cp, [](char32_t value, const t::CodeRange& range) { return value < range.first; });
    return it != begin && cp <= (it - 1)->last;
}

void append_lowercase_alphanumerics(std::string_view text, std::string& out) {
    for (const char32_t cp : utf8_code_points_lossy(text)) {
        if (!unicode_is_alphanumeric(cp)) continue;  // U+FFFD for invalid input is not one
        std::string one;
        append_utf8(one, cp);
        // One character at a time: a lone capital sigma lowers to the ordinary small sigma.
        out += unicode_full_lowercase(one);
    }
}

std::string normalize_alphanumeric_text(std::string_view text) {
    std::string out;
    append_lowercase_alphanumerics(text, out);
    return out;
}

}  // namespace sorrelbay::util
