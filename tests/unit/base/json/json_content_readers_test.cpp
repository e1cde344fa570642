/*
 * Checks that readers working on already-parsed content nodes apply the same rules and error texts
 * as the streaming reads: integer range checks, float and sign handling, type mismatches, escape
 * decoding and the length message wording.
 */
#include "base/json/json_content_readers.hpp"

#include <gtest/gtest.h>

#include "base/json/json_document.hpp"
#include "base/json/json_values.hpp"

namespace sorrelbay::util::json {
namespace {

// On a parse failure the test records it and returns a default node, so the next expectation fails
// with its own message.
JsonContent content_of(std::string_view text) {
    auto content = parse_json_document(text, JsonInputMode::Text, buffer_history_json_value_as_content);
    EXPECT_TRUE(content.has_value()) << text;
    return content ? std::move(*content) : JsonContent{};
}

template <typename T>
std::string message_of(const JsonResult<T>& result) {
    // Collapses a result to "ok" or its error text so one equality covers both outcomes.
    return result ? "ok" : result.error().text();
}

TEST(JsonContentReaders, ApplyTheStreamingRulesToNodes) {
    EXPECT_EQ(message_of(json_content_as_u64(content_of("18446744073709551615"))), "ok");
    // One past the u64 maximum is held as a float, so it fails as a type error with the float
    // spelling, not as a range error.
    EXPECT_EQ(message_of(json_content_as_u64(content_of("18446744073709551616"))),
              "invalid type: floating point `18446744073709552000.0`, expected u64");
    EXPECT_EQ(message_of(json_content_as_u64(content_of("-1"))), "invalid value: integer `-1`, expected u64");
    // Negative zero is stored as a float too, so it fails by type rather than by value.
    EXPECT_EQ(message_of(json_content_as_u64(content_of("-0"))), "invalid type: floating point `-0.0`, expected u64");
    EXPECT_EQ(message_of(json_content_as_u64(content_of("5.0"))), "invalid type: floating point `5.0`, expected u64");
    EXPECT_EQ(message_of(json_content_as_u32(content_of("4294967295"))), "ok");
    EXPECT_EQ(message_of(json_content_as_u32(content_of("4294967296"))),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(message_of(json_content_as_bool(content_of("\"true\""))),
              "invalid type: string \"true\", expected a boolean");
    EXPECT_EQ(message_of(json_content_as_string(content_of("[]"))), "invalid type: sequence, expected a string");
    EXPECT_EQ(*json_content_as_string(content_of("\"a\\u0062\"")), "ab");
    // The count is pluralised: 3 gives "elements", 1 gives "element".
    EXPECT_EQ(json_invalid_length_message(4, json_elements_in_sequence_text(3)),
              "invalid length 4, expected 3 elements in sequence");
    EXPECT_EQ(json_elements_in_sequence_text(1), "1 element in sequence");
}

}  // namespace
}  // namespace sorrelbay::util::json
