/*
 * Checks how rule_id_to_words turns a rule identifier into display words. Only the text after the
 * last dot is used, and it is split on hyphens and underscores. Known names get fixed spellings,
 * such as npm, pip, iOS, macOS and AI. Other words get a capital first letter. A tail that is
 * empty or holds only separators gives an empty string.
 */
#include "core/cleanup/requests/rule_words.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core::cleanup {
namespace {

TEST(RuleWords, IdentifiersBecomeWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"dev.npm-cache", "npm Cache"},
        {"dev.xcode-auxiliary-cache", "Xcode Auxiliary Cache"},
        {"special.windows-recycle-bin", "Windows Recycle Bin"},
        {"x.AI_models", "AI Models"},
        {"a.", ""},
        {"", ""},
        {"x.--__-", ""},
        {"no-dot_here", "No Dot Here"},
        {"a.b.pip-PNPM-Npm", "pip pnpm npm"},
        {"dev.IOS-simulator", "iOS Simulator"},
        {"dev.macos__logs", "macOS Logs"},
        {"dev.cache2-v8", "Cache2 V8"},
    };
    // The identifier is streamed into each failure message, so a failing row names its own input.
    for (const auto& [id, words] : cases) EXPECT_EQ(rule_id_to_words(id), words) << id;
}

TEST(RuleWords, FirstCharacterUsesFullUnicodeUpperCase) {
    EXPECT_EQ(rule_id_to_words("x.\xC3\xA9" "clair"), "\xC3\x89" "clair");        // é -> É
    EXPECT_EQ(rule_id_to_words("x.\xC3\x9F" "e-\xCF\x83"), "SSe \xCE\xA3");          // ß -> SS, σ -> Σ
    // Only ASCII letters are lower-cased; other characters keep their case after the first.
    EXPECT_EQ(rule_id_to_words("x.\xC3\xA9\xC3\x89T\xC3\x89"), "\xC3\x89\xC3\x89t\xC3\x89");
}

TEST(RuleWords, InvalidUtf8IsShownAsReplacementCharacter) {
    // The byte 0xFF can never appear in valid UTF-8, so it becomes the three-byte replacement
    // character and the ASCII letters after it are kept as they are.
    EXPECT_EQ(rule_id_to_words("x.\xFF" "ab"), "\xEF\xBF\xBD" "ab");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
