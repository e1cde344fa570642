/*
 * Checks that collect_trimmed_strings keeps the count and order of its inputs, trims whitespace at
 * both ends, including the non-ASCII bytes around "x y", keeps inner spaces, and turns blank
 * entries into empty strings.
 */
#include "core/cleanup/requests/trimmed_strings.hpp"

#include <gtest/gtest.h>

namespace sorrelbay::core::cleanup {
namespace {

TEST(TrimmedStrings, KeepCountAndOrder) {
    EXPECT_EQ(collect_trimmed_strings({"  *.log\t", "   ", "\xE2\x80\x83x y\xC2\x85", "plain"}),
              (std::vector<std::string>{"*.log", "", "x y", "plain"}));
    EXPECT_TRUE(collect_trimmed_strings({}).empty());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
