/*
 * Checks quoted_log_text: it escapes quotes, backslashes and control characters, including the
 * two-byte U+0085, and cuts text over 8192 characters, marking the cut with an ellipsis and
 * "[truncated]".
 */
#include "core/cleanup/rules/log_form.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core::cleanup::rules {
namespace {

TEST(LogForm, QuotesEscapesAndCuts) {
    EXPECT_EQ(quoted_log_text("plain"), "\"plain\"");
    EXPECT_EQ(quoted_log_text("C:\\a \"b\""), "\"C:\\\\a \\\"b\\\"\"");
    EXPECT_EQ(quoted_log_text("a\nb\tc\x01"), "\"a\\nb\\tc\\u{1}\"");
    EXPECT_EQ(quoted_log_text("x\xC2\x85y"), "\"x\\u{85}y\"");
    const std::string long_text(8200, 'a');
    const std::string quoted = quoted_log_text(long_text);
    EXPECT_EQ(quoted, "\"" + std::string(8192, 'a') + "\xE2\x80\xA6[truncated]\"");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
