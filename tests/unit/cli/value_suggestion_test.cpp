/*
 * Checks the Jaro string similarity and the closest-value suggestion built on it, using scores
 * worked out by hand. The similarity counts characters rather than bytes and treats case as
 * significant, and suggest_similar returns a candidate only when its score clears a strict
 * cut-off.
 */
#include "cli/value_suggestion.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::cli {
namespace {

TEST(JaroSimilarityTest, KnownValues) {
    struct Case {
        const char* a;
        const char* b;
        double expected;
    };
    // Worked example: "jsno" against "json" matches all four letters, but n and o sit in swapped
    // order, which counts as one transposition, so (4/4 + 4/4 + 3/4) / 3 = 11/12. "JSON" against
    // "json" scores 0 because case counts. Two empty strings score 1, and an empty string against
    // any other scores 0.
    const Case cases[] = {
        {"jsno", "json", 11.0 / 12.0},          // 0.917
        {"jsno", "jsonl", 0.85},
        {"jsonlines", "jsonl", 23.0 / 27.0},    // 0.852
        {"jsonlines", "json", 22.0 / 27.0},     // 0.815
        {"none", "never", 19.0 / 30.0},         // 0.633
        {"JSON", "json", 0.0},
        {"MARTHA", "MARHTA", 17.0 / 18.0},
        {"", "", 1.0},
        {"", "a", 0.0},
        {"a", "a", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // The 1e-9 tolerance leaves room for rounding in the double division while still telling
        // the cases apart.
        EXPECT_NEAR(jaro_similarity(c.a, c.b), c.expected, 1e-9);
    }
}

TEST(JaroSimilarityTest, CountsCharactersNotBytes) {
    // "é" is two bytes; over characters "café" and "cafe" share three of four.
    EXPECT_NEAR(jaro_similarity("caf\xC3\xA9", "cafe"), (0.75 + 0.75 + 1.0) / 3.0, 1e-9);
    // Two identical two-byte strings must still score exactly 1.
    EXPECT_NEAR(jaro_similarity("\xC3\xA9", "\xC3\xA9"), 1.0, 1e-9);
}

TEST(SuggestSimilarTest, ThresholdIsStrict) {
    // "json" (11/12) beats "jsonl" (0.85), so the best scorer is the one returned.
    EXPECT_EQ(suggest_similar("jsno", {"human", "json", "jsonl"}), "json");
    // "never" scores only 19/30, so nothing is offered.
    EXPECT_EQ(suggest_similar("none", {"auto", "always", "never"}), std::nullopt);
    // "abc" / "abd": (2/3 + 2/3 + 1) / 3 = 0.778 passes; "ab" / "ax": 0.667 does not.
    EXPECT_EQ(suggest_similar("abc", {"abd"}), "abd");
    // "ab" against "ax" lands on exactly 2/3 and is rejected, while 7/9 passes, so the cut-off
    // lies between the two.
    EXPECT_EQ(suggest_similar("ab", {"ax"}), std::nullopt);
    // An empty candidate list never yields a suggestion.
    EXPECT_EQ(suggest_similar("x", {}), std::nullopt);
}

}  // namespace
}  // namespace sorrelbay::cli
