/*
 * Checks how quote_text_literal escapes text and how quoted_bounded_text cuts long text before
 * quoting it.
 */
#include "core/history/quoted_text.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core::history {
namespace {

TEST(QuotedText, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(quote_text_literal(""), R"("")");
    EXPECT_EQ(quote_text_literal("a\"b\\c"), R"("a\"b\\c")");
    // The explicit length of 4 keeps the trailing NUL byte, where a plain literal would end the
    // string.
    EXPECT_EQ(quote_text_literal(std::string("\t\r\n\0", 4)), R"("\t\r\n\0")");
    EXPECT_EQ(quote_text_literal("\x1B[2J\x7F"), R"("\u{1b}[2J\u{7f}")");
    EXPECT_EQ(quote_text_literal("\xC2\x85 next line"), R"("\u{85} next line")");
    EXPECT_EQ(quote_text_literal("caf\xC3\xA9 \xC2\xA0"), "\"caf\xC3\xA9 \xC2\xA0\"");
    // An invalid byte is replaced by the UTF-8 replacement character.
    EXPECT_EQ(quote_text_literal("bad\xFF"), "\"bad\xEF\xBF\xBD\"");
}

TEST(QuotedText, LongErrorsAreCutBeforeQuoting) {
    const std::string text(9000, 'x');
    // 9000 bytes are cut to 8192, and then an ellipsis and [truncated] are added inside the
    // quotes.
    EXPECT_EQ(quoted_bounded_text(text), "\"" + std::string(8192, 'x') + "\xE2\x80\xA6[truncated]\"");
    EXPECT_EQ(quoted_bounded_text("short"), "\"short\"");
}

}  // namespace
}  // namespace sorrelbay::core::history
