/*
 * Upper-cases one code point and appends the result as UTF-8, using generated tables. A code point
 * listed with a multi-character upper case emits that whole sequence. Anything else goes through
 * the stride ranges, where cp is kept unless it lies on the range's stride from first.
 */
#include "base/unicode_upper.hpp"

#include <algorithm>

#include "base/unicode_upper_table.hpp"
#include "base/utf.hpp"

namespace sorrelbay::util {

namespace {

namespace t = unicode_tables;

// A binary search for an exact entry; kMultiUpper must be sorted by code point.
const t::MultiUpper* find_multi_upper(char32_t cp) noexcept {
    const t::MultiUpper* end = t::kMultiUpper + t::kMultiUpperCount;
    const auto* it = std::lower_bound(t::kMultiUpper, end, cp,
                                      [](const t::MultiUpper& m, char32_t v) { return m.code_point < v; });
    return (it != end && it->code_point == cp) ? it : nullptr;
}

char32_t simple_upper(char32_t cp) noexcept {
    const t::UpperRange* end = t::kUpperRanges + t::kUpperRangeCount;
    const auto* it = std::upper_bound(t::kUpperRanges, end, cp,
                                      [](char32_t v, const t::UpperRange& r) { return v < r.first; });
    if (it == t::kUpperRanges) return cp;
    --it;
    // The delta is applied in 64 bits, so a negative delta lowers the value.
    if (cp > it->last || (cp - it->first) % it->stride != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + it->delta);
}

}  // namespace

void append_unicode_full_uppercase(std::string& out, char32_t cp) {
    if (const t::MultiUpper* multi = find_multi_upper(cp)) {
        for (std::uint8_t i = 0; i < multi->length; ++i) append_utf8(out, multi->upper[i]);
        return;
    }
    append_utf8(out, simple_upper(cp));
}

}  // namespace sorrelbay::util
