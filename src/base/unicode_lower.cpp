/*
 * Lower-cases UTF-8 text by the full Unicode rules, using generated, sorted tables.
 * unicode_full_lowercase first decodes the whole string into code points, marking each invalid
 * byte with a sentinel and saving the byte itself. It then emits invalid bytes unchanged, ASCII by
 * arithmetic, capital sigma by its neighbours, multi-character mappings from one table, and
 * everything else through the stride ranges of unicode_simple_lowercase. The cased and
 * case-ignorable range tests serve the sigma rule.
 */
#include "base/unicode_lower.hpp"

#include <algorithm>
#include <vector>

#include "base/unicode_lower_table.hpp"
#include "base/utf.hpp"

namespace sorrelbay::util {

namespace {

namespace t = unicode_tables;

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;
// This value lies above the Unicode range, so no decoded scalar can equal it.
constexpr char32_t kInvalidByte = 0xFFFFFFFF;  // marks a byte copied through unchanged

// upper_bound finds the first range that starts after cp; given sorted, disjoint ranges, the one
// before it is the only candidate.
bool in_ranges(const t::CodeRange* ranges, std::size_t count, char32_t cp) noexcept {
    const t::CodeRange* end = ranges + count;
    const auto* it = std::upper_bound(ranges, end, cp,
                                      [](char32_t v, const t::CodeRange& r) { return v < r.first; });
    if (it == ranges) return false;
    --it;
    return cp <= it->last;
}

const t::MultiLower* find_multi_lower(char32_t cp) noexcept {
    const t::MultiLower* end = t::kMultiLower + t::kMultiLowerCount;
    const auto* it = std::lower_bound(t::kMultiLower, end, cp,
                                      [](const t::MultiLower& m, char32_t v) { return m.code_point < v; });
    return (it != end && it->code_point == cp) ? it : nullptr;
}

// Decodes one UTF-8 scalar at i; on an invalid sequence returns kInvalidByte with length 1.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) noexcept {
    // lo and hi narrow the second byte, so overlong forms (E0, F0), surrogates (ED) and code
    // points above U+10FFFF (F4) fail, as do the lead bytes C0, C1 and F5 to FF. A failure
    // consumes one byte, so decoding resumes at the next byte.
    const auto b0 = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b0 < 0x80) return b0;
    std::size_t n = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return kInvalidByte;
    }
    if (i + n > s.size()) return kInvalidByte;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return kInvalidByte;
        cp = (cp << 6) | (b & 0x3F);
    }
    len = n;
    return cp;
}

// Skips case-ignorable code points from `start` in direction `step`, then answers whether the
// next one is cased.
bool cased_after_ignorables(const std::vector<char32_t>& cps, std::ptrdiff_t start, std::ptrdiff_t step) {
    // Reaching either end of the text, or an invalid byte, counts as not cased.
    for (std::ptrdiff_t i = start; i >= 0 && i < static_cast<std::ptrdiff_t>(cps.size()); i += step) {
        const char32_t cp = cps[static_cast<std::size_t>(i)];
        if (cp == kInvalidByte) return false;
        if (unicode_is_case_ignorable(cp)) continue;
        return unicode_is_cased(cp);
    }
    return false;
}

}  // namespace

char32_t unicode_simple_lowercase(char32_t cp) noexcept {
    const t::LowerRange* end = t::kLowerRanges + t::kLowerRangeCount;
    const auto* it = std::upper_bound(t::kLowerRanges, end, cp,
                                      [](char32_t v, const t::LowerRange& r) { return v < r.first; });
    if (it == t::kLowerRanges) return cp;
    --it;
    // Only code points on the range's stride from first change: with first 10 and stride 2, 12
    // maps but 13 is returned as is. The delta is added in 64 bits, so negative deltas work.
    if (cp > it->last || (cp - it->first) % it->stride != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + it->delta);
}

bool unicode_is_cased(char32_t cp) noexcept { return in_ranges(t::kCasedRanges, t::kCasedRangeCount, cp); }

bool unicode_is_case_ignorable(char32_t cp) noexcept {
    return in_ranges(t::kCaseIgnorableRanges, t::kCaseIgnorableRangeCount, cp);
}

std::string unicode_full_lowercase(std::string_view utf8) {
    // Decode first: the final-sigma rule looks at neighbours on both sides.
    std::vector<char32_t> cps;
    std::vector<unsigned char> raw;  // the byte behind each kInvalidByte, in order
    cps.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = 1;
        const char32_t cp = decode_at(utf8, i, len);
        // The second pass consumes raw in the same order, one entry per sentinel.
        if (cp == kInvalidByte) raw.push_back(static_cast<unsigned char>(utf8[i]));
        cps.push_back(cp);
        i += len;
    }

    std::string out;
    out.reserve(utf8.size());
    std::size_t raw_index = 0;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t cp = cps[i];
        if (cp == kInvalidByte) {
            out.push_back(static_cast<char>(raw[raw_index++]));
            continue;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
            continue;
        }
        if (cp == kCapitalSigma) {
            const auto at = static_cast<std::ptrdiff_t>(i);
            // A sigma is final when a cased letter precedes it and none follows, with ignorables
            // skipped in both directions: in "ΟΣ" it becomes ς, while a lone "Σ" becomes σ.
            const bool final = cased_after_ignorables(cps, at - 1, -1) && !cased_after_ignorables(cps, at + 1, 1);
            append_utf8(out, final ? kFinalSigma : kSmallSigma);
            continue;
        }
        // Multi-character mappings are checked before the simple ranges.
        if (const auto* multi = find_multi_lower(cp)) {
            for (std::uint8_t k = 0; k < multi->length; ++k) append_utf8(out, multi->lower[k]);
            continue;
        }
        append_utf8(out, unicode_simple_lowercase(cp));
    }
    return out;
}

}  // namespace sorrelbay::util
