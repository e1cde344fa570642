/*
 * Ranks candidate names by Jaro similarity on decoded characters and returns the closest one above
 * 0.7, so a mistyped value can be answered with a suggestion.
 */
#include "cli/value_suggestion.hpp"

#include <algorithm>
#include <string>

#include "base/utf.hpp"

namespace sorrelbay::cli {

namespace {

// Decodes text into code points after lossy UTF-8 repair: the lead byte fixes the sequence length,
// each continuation byte adds six bits, and the bound check stops at the end of the text.
std::u32string scalar_values(std::string_view text) {
    const std::string valid = util::utf8_lossy(text);
    std::u32string out;
    std::size_t i = 0;
    while (i < valid.size()) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        std::size_t length = 1;
        char32_t cp = lead;
        if (lead >= 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        }
        for (std::size_t k = 1; k < length && i + k < valid.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

constexpr double kSuggestionThreshold = 0.7;

}  // namespace

double jaro_similarity(std::string_view a_text, std::string_view b_text) {
    const std::u32string a = scalar_values(a_text);
    const std::u32string b = scalar_values(b_text);
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;

    // Characters match only within the window. For lengths 3 and 3, half is 1 and the window is 0,
    // so only equal positions count.
    const std::size_t half = std::max(a.size(), b.size()) / 2;
    const std::size_t window = half > 0 ? half - 1 : 0;
    std::vector<bool> a_matched(a.size(), false);
    std::vector<bool> b_matched(b.size(), false);
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t low = i > window ? i - window : 0;
        const std::size_t high = std::min(b.size(), i + window + 1);
        for (std::size_t j = low; j < high; ++j) {
            // Each character of b is used at most once, and the first free match in the window is
            // taken.
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = true;
                b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) return 0.0;

    // Matched characters that appear in a different order, counted in pairs.
    std::size_t out_of_order = 0;
    std::size_t j = 0;
    // Walks the matched characters of both texts in order; both sides hold the same number of
    // matches, so j never runs past b.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a_matched[i]) continue;
        while (!b_matched[j]) ++j;
        if (a[i] != b[j]) ++out_of_order;
        ++j;
    }
    const std::size_t transpositions = out_of_order / 2;

    const auto m = static_cast<double>(matches);
    // Example: "abc" against "abd" gives 2 matches and no transpositions, so (2/3 + 2/3 + 1) / 3 ≈
    // 0.778, which passes the 0.7 threshold.
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
            static_cast<double>(matches - transpositions) / m) /
           3.0;
}

std::optional<std::string_view> suggest_similar(std::string_view given,
                                                const std::vector<std::string_view>& candidates) {
    std::optional<std::string_view> best;
    double best_similarity = 0.0;
    for (const auto candidate : candidates) {
        const double similarity = jaro_similarity(given, candidate);
        // The threshold is strict: a similarity of exactly 0.7 is never suggested.
        if (similarity <= kSuggestionThreshold) continue;
        // ">=": an equally similar candidate declared later wins.
        if (!best || similarity >= best_similarity) {
            best = candidate;
            best_similarity = similarity;
        }
    }
    return best;
}

}  // namespace sorrelbay::cli
