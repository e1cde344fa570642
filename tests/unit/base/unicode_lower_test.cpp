#include "base/unicode_lower.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::util {
namespace {

TEST(UnicodeLower, FullMappingWithFinalSigma) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ABC xyz 019", "abc xyz 019"},
        {"ÄÖÜ ÀÉÎ", "äöü àéî"},
        {"ΟΔΟΣ", "οδος"},
        {"ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},
        {"ΣΑ", "σα"},
        {"Σ", "σ"},
        {"ΑΣ'Σ", "ασ'ς"},     // an apostrophe is case-ignorable: only the last sigma is final
        {"ΑΣ.", "ας."},
        {"İ", "i\xCC\x87"},
        {"ẞ", "ß"},
        {"Ω K Å", "ω k å"},   // ohm, kelvin and angstrom signs
        {"ⅫⒶ", "ⅻⓐ"},
        {"ＡＢ", "ａｂ"},
        {"𐐀𞤀", "𐐨𞤢"},
        {"ß ﬁ", "ß ﬁ"},       // already lower case: unchanged
        {"a\xFF" "B", "a\xFF" "b"},  // an invalid byte passes through
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_full_lowercase(c.in), c.out) << c.in;
}

TEST(UnicodeLower, Properties) {
    EXPECT_TRUE(unicode_is_cased(U'A'));
    EXPECT_TRUE(unicode_is_cased(U'ª'));
    EXPECT_FALSE(unicode_is_cased(U'1'));
    EXPECT_TRUE(unicode_is_case_ignorable(U'\''));
    EXPECT_TRUE(unicode_is_case_ignorable(0x0301));
    EXPECT_FALSE(unicode_is_case_ignorable(U'\\'));
    EXPECT_EQ(unicode_simple_lowercase(0x0100), 0x0101u);
    EXPECT_EQ(unicode_simple_lowercase(0x0101), 0x0101u);
}

}  // namespace
}  // namespace sorrelbay::util
