/*
 * Checks that constant_time_equal needs equal lengths and equal bytes throughout, including bytes
 * after an embedded zero, and that case differences count.
 */
#include "base/constant_time.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::util {
namespace {

TEST(ConstantTime, ComparesLengthAndEveryByte) {
    EXPECT_TRUE(constant_time_equal("", ""));
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "Abc"));
    EXPECT_FALSE(constant_time_equal("abc", "abcd"));
    EXPECT_FALSE(constant_time_equal(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

}  // namespace
}  // namespace sorrelbay::util
