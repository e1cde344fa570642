/*
 * Checks the UTF-8 text predicates: trimming, testing and splitting on Unicode white space,
 * spotting control characters, and case folding that touches ASCII letters only.
 */
#include "base/text_rules.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::util {
namespace {

TEST(TextRules, WhiteSpaceAndControlCharacters) {
    // Multi-byte white space at both ends is trimmed along with ASCII space and tab, while the
    // inner space stays.
    EXPECT_EQ(trim_white_space("\xE3\x80\x80 a b\t\xC2\x85"), "a b");
    EXPECT_EQ(trim_white_space(" \xC2\xA0 "), "");
    EXPECT_TRUE(ends_with_white_space("a\xE2\x80\xAF"));
    EXPECT_FALSE(ends_with_white_space("\xC3\xA0"));  // a letter whose last byte is 0xA0
    EXPECT_FALSE(contains_white_space("\xC3\xA0"));
    EXPECT_TRUE(contains_white_space("a\xE2\x80\x8A" "b"));
    EXPECT_FALSE(contains_white_space("a\xE2\x80\x8B" "b"));  // U+200B is not White_Space
    EXPECT_TRUE(contains_control_character("a\xC2\x9F"));
    // An embedded NUL counts as a control character; the explicit length keeps it inside the view.
    EXPECT_TRUE(contains_control_character(std::string_view("a\0", 2)));
    EXPECT_FALSE(contains_control_character("\xC2\xA0"));
    EXPECT_FALSE(starts_with_white_space(""));
}

TEST(TextRules, WhiteSpaceLengthsAndPieces) {
    EXPECT_EQ(white_space_length_at("a b", 1), 1u);
    // The result is a byte length, so a three-byte space gives 3.
    EXPECT_EQ(white_space_length_at("a\xE3\x80\x80" "b", 1), 3u);  // ideographic space
    EXPECT_EQ(white_space_length_at("\xC3\xA0", 0), 0u);
    // A position at the end of the text gives 0 rather than failing.
    EXPECT_EQ(white_space_length_at("a", 1), 0u);
    // Runs of white space, ASCII or not, separate the pieces, and leading, trailing or repeated
    // white space yields no empty pieces.
    EXPECT_EQ(split_at_white_space("  winget\t uninstall\xC2\x85x  "),
              (std::vector<std::string_view>{"winget", "uninstall", "x"}));
    EXPECT_TRUE(split_at_white_space(" \t\r\n").empty());
}

TEST(TextRules, AsciiFoldingOnly) {
    EXPECT_TRUE(ascii_equals_ignore_case("CaChE", "cache"));
    EXPECT_FALSE(ascii_equals_ignore_case("\xC3\x89", "\xC3\xA9"));
    EXPECT_TRUE(ascii_contains_ignore_case("ShaderCACHE2", "cache"));
    // Only ASCII letters change; the two-byte letter keeps its bytes.
    EXPECT_EQ(ascii_lowercase("ABC\xC3\x89"), "abc\xC3\x89");
}

}  // namespace
}  // namespace sorrelbay::util
