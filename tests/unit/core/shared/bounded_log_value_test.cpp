/*
 * Checks quoted_log_value escaping, and checks that bounded_log_value_of_str cuts text longer than
 * 8192 bytes before quoting it.
 */
#include "core/shared/bounded_log_value.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core {
namespace {

TEST(BoundedLogValue, QuotesAndEscapesSoOneValueCannotForgeAnother) {
    EXPECT_EQ(quoted_log_value("plain"), "\"plain\"");
    EXPECT_EQ(quoted_log_value(""), "\"\"");
    // The inner quote is escaped, so b=c stays inside the value instead of reading as a separate
    // key.
    EXPECT_EQ(quoted_log_value("a\" b=c"), "\"a\\\" b=c\"");
    EXPECT_EQ(quoted_log_value("C:\\x"), "\"C:\\\\x\"");
    EXPECT_EQ(quoted_log_value("line\nnext\x1b"), "\"line\\nnext\\u{1b}\"");
    // A backslash before a letter stays distinguishable from an escape.
    EXPECT_EQ(quoted_log_value("\\n"), "\"\\\\n\"");
}

TEST(BoundedLogValue, CutsLongTextBeforeQuoting) {
    const std::string long_text(8200, 'x');
    const std::string value = bounded_log_value_of_str(long_text);
    EXPECT_EQ(value, "\"" + std::string(8192, 'x') + "\xE2\x80\xA6[truncated]\"");
    // Exactly 8192 bytes fit without the truncation marker.
    EXPECT_EQ(bounded_log_value_of_str(std::string(8192, 'y')), "\"" + std::string(8192, 'y') + "\"");
}

}  // namespace
}  // namespace sorrelbay::core
