/*
 * Checks the byte-wise name ordering: ASCII letters compare without case, every other byte
 * compares by its value, and a string that is a prefix of a longer one sorts first. It also checks
 * that the kind-first comparison ranks the number before the name, and that adjacent deduplication
 * folds only neighbouring names.
 */
#include "base/ascii_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace sorrelbay::core {
namespace {

using Texts = std::vector<std::string>;

TEST(AsciiOrder, FoldsOnlyAsciiLettersAndPutsPrefixesFirst) {
    EXPECT_TRUE(ascii_case_insensitive_less("alpha", "Zeta"));
    EXPECT_FALSE(ascii_case_insensitive_less("Zeta", "alpha"));
    EXPECT_TRUE(ascii_case_insensitive_less("alpha", "Alphabet"));
    // Names equal under folding are not less in either order, which is what lets a stable sort
    // keep their input order.
    EXPECT_FALSE(ascii_case_insensitive_less("Alpha", "alpha"));
    EXPECT_FALSE(ascii_case_insensitive_less("alpha", "Alpha"));
    EXPECT_FALSE(ascii_case_insensitive_less("Zoo", "zoo"));
    // The underscore (95) sorts before every folded letter (97 to 122).
    EXPECT_TRUE(ascii_case_insensitive_less("_tool", "Atool"));
    EXPECT_TRUE(ascii_case_insensitive_less("_tool", "atool"));
    // É (C3 89) and é (C3 A9) are not folded: they compare by their bytes.
    EXPECT_TRUE(ascii_case_insensitive_less("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(ascii_case_insensitive_less("\xC3\xA9", "\xC3\x89"));
}

TEST(AsciiOrder, StableSortKeepsEqualNamesInInputOrder) {
    // Trace: "_x" leads because 95 is below every folded letter, the three alpha spellings fold
    // equal and stay in input order, and "beta" comes last.
    Texts names = {"beta", "Alpha", "alpha", "ALPHA", "_x"};
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return ascii_case_insensitive_less(a, b); });
    EXPECT_EQ(names, (Texts{"_x", "Alpha", "alpha", "ALPHA", "beta"}));
}

TEST(AsciiOrder, KindComesFirst) {
    // Kind 0 wins even though "zeta" would sort after "alpha" by name.
    EXPECT_TRUE(kind_then_ascii_case_insensitive_less(0, "zeta", 1, "alpha"));
    EXPECT_FALSE(kind_then_ascii_case_insensitive_less(1, "alpha", 0, "zeta"));
    EXPECT_TRUE(kind_then_ascii_case_insensitive_less(1, "Alpha", 1, "beta"));
}

TEST(DedupAdjacentStrings, RemovesFoldedNeighboursOnly) {
    struct Case {
        Texts input;
        Texts expected;
    };
    // Each case runs on a copy of its input; the second case shows equal names kept apart by
    // another entry both survive, and the non-ASCII case keeps both because only ASCII letters
    // fold.
    const Case cases[] = {
        {{"Git", "git", "GIT", "npm"}, {"Git", "npm"}},
        {{"git", "npm", "Git"}, {"git", "npm", "Git"}},
        {{"\xC3\x84pfel", "\xC3\xA4pfel"}, {"\xC3\x84pfel", "\xC3\xA4pfel"}},
        {{"a", "A", "b", "B", "b", "c"}, {"a", "b", "c"}},
        {{"one"}, {"one"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        Texts texts = c.input;
        dedup_adjacent_strings(texts);
        EXPECT_EQ(texts, c.expected);
    }
}

}  // namespace
}  // namespace sorrelbay::core
