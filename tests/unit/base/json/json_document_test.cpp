/*
 * Checks the record decoding pattern the history decoders follow and the whole-document rules. The
 * object form asks whether another key exists, reads the key, matches it to a field, marks it seen
 * before the colon so a repeat fails at once, then reads the value; required fields are checked
 * after the loop ends. The array form reads the fields in order and reports how many it got when
 * elements run out. Whole-document cases cover surrounding whitespace, trailing data and empty
 * input, and the generic value cases cover key ordering, the 128-level depth limit and number
 * kinds.
 */
#include "base/json/json_document.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "base/json/json_record.hpp"
#include "base/json/json_values.hpp"
#include "unit/base/json/json_test_support.hpp"

namespace sorrelbay::util::json {
namespace {

using fixtures::outcome_of;

struct Case {
    std::string input;
    std::string expected;
};

// A small record the way the history decoders build theirs: `count` required, `note` optional,
// unknown keys skipped, object or array form.
struct Sample {
    // Required in both forms: an object without it fails as a missing field, and the array form
    // reads it first.
    std::uint64_t count = 0;
    std::optional<std::string> note;
};

// The order here fixes the indices match returns: 0 for count, 1 for note.
constexpr std::array<std::string_view, 2> kSampleFields{"count", "note"};
// Parallel to kSampleFields; only count is required.
constexpr std::array<bool, 2> kSampleRequired{true, false};

JsonResult<Sample> decode_sample(JsonReader& reader) {
    auto object_form = [&](JsonObjectAccess& access) -> JsonResult<Sample> {
        JsonRecordFields fields(kSampleFields);
        Sample sample;
        while (true) {
            auto more = json_map_has_next_key(access);
            if (!more) return Unexpected(std::move(more).error());
            if (!*more) break;
            auto key = read_json_key(reader);
            if (!key) return Unexpected(std::move(key).error());
            // Any key not in kSampleFields gives fields.unknown().
            const std::size_t field = fields.match(*key);
            if (field == fields.unknown()) {
                // Unknown keys are skipped with their whole value and may repeat freely, as the
                // third case shows.
                if (auto ok = skip_history_json_field_value(access); !ok) return Unexpected(std::move(ok).error());
                continue;
            }
            // Marking before the colon makes a repeated key fail at the key itself, even when its
            // value is malformed.
            if (auto ok = fields.mark_seen(reader, field); !ok) return Unexpected(std::move(ok).error());
            if (auto ok = reader.expect_colon(); !ok) return Unexpected(std::move(ok).error());
            if (field == 0) {
                auto count = read_history_json_u64(reader);
                if (!count) return Unexpected(std::move(count).error());
                sample.count = *count;
            } else {
                auto note = read_history_json_optional_string(reader);
                if (!note) return Unexpected(std::move(note).error());
                sample.note = std::move(*note);
            }
        }
        // Checked once the loop ends, so a missing field is reported at the position after the
        // closing brace.
        if (auto ok = fields.check_required(reader, kSampleRequired); !ok) return Unexpected(std::move(ok).error());
        return sample;
    };
    auto array_form = [&](JsonArrayAccess& access) -> JsonResult<Sample> {
        Sample sample;
        auto more = json_seq_has_next_element(access);
        if (!more) return Unexpected(std::move(more).error());
        // With no first element the reported length is 0.
        if (!*more) return Unexpected(reader.data_error_here(json_invalid_length_message(0, "struct Sample with 2 elements")));
        auto count = read_history_json_u64(reader);
        if (!count) return Unexpected(std::move(count).error());
        sample.count = *count;
        more = json_seq_has_next_element(access);
        if (!more) return Unexpected(std::move(more).error());
        // One element was read, so the reported length is 1.
        if (!*more) return Unexpected(reader.data_error_here(json_invalid_length_message(1, "struct Sample with 2 elements")));
        auto note = read_history_json_optional_string(reader);
        if (!note) return Unexpected(std::move(note).error());
        sample.note = std::move(*note);
        return sample;
    };
    // Dispatches to the object or array lambda; any other value type fails as an invalid type
    // naming struct Sample.
    return visit_json_record(reader, "struct Sample", object_form, array_form);
}

TEST(JsonRecord, AcceptanceRules) {
    // Columns point at the failing token: in the duplicate count case, column 20 is the closing
    // quote of the second "count" key.
    const Case cases[] = {
        {"{\"count\": 1}", "ok"},
        {"{\"note\": null, \"count\": 1}", "ok"},
        {"{\"count\": 1, \"other\": [[{\"x\": 1}]], \"other\": 2}", "ok"},
        {"[1, null]", "ok"},
        {"{\"count\": 1, \"count\": 2}", "duplicate field `count` at line 1 column 20"},
        {"{\"note\": null, \"note\": null, \"count\": 1}", "duplicate field `note` at line 1 column 21"},
        // Refused as soon as the second key is read, before its malformed value.
        {"{\"count\": 1, \"count\": }", "duplicate field `count` at line 1 column 20"},
        {"{\"note\": \"x\"}", "missing field `count` at line 1 column 13"},
        {"{}", "missing field `count` at line 1 column 2"},
        {"[]", "invalid length 0, expected struct Sample with 2 elements at line 1 column 1"},
        {"[1]", "invalid length 1, expected struct Sample with 2 elements at line 1 column 2"},
        {"[1, null, 3]", "trailing characters at line 1 column 11"},
        {"[1, null,]", "trailing comma at line 1 column 10"},
        {"\"x\"", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
        {"{\"count\": -1}", "invalid value: integer `-1`, expected u64 at line 1 column 12"},
        {"{\"count\": 1} x", "trailing characters at line 1 column 14"},
    };
    // Each input must give either "ok" or exactly the positioned error text.
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.input, decode_sample), c.expected) << c.input;

    // Sample skips unknown keys, so unknown_field_error is called directly; its message lists
    // every accepted name.
    JsonRecordFields strict(kSampleFields);
    JsonReader reader("{}");
    EXPECT_EQ(strict.unknown_field_error(reader, "x").message, "unknown field `x`, expected `count` or `note`");
}

TEST(JsonDocument, WholeDocumentRules) {
    const Case cases[] = {
        {"{\"a\": 1}\n", "ok"},
        {" \t\r\n{\"a\": 1} \r\n\t ", "ok"},
        {"{\"a\": 1}{\"a\": 1}", "trailing characters at line 1 column 9"},
        {"{\"a\": 1}\nx", "trailing characters at line 2 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
    };
    // Read in bytes mode; blank input reports end of input at the last position read, column 0
    // when nothing was read.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_of(c.input, buffer_history_json_value_as_content, JsonInputMode::Bytes),
                  c.expected)
            << c.input;
    }
}

TEST(JsonDocument, GenericValueOrdersMembersAndKeepsTheLaterDuplicate) {
    // The later "b" replaces the earlier one, and members come out sorted by key at every level.
    auto value = parse_json_value("{\"b\": 1, \"a\": {\"z\": 1, \"y\": 2}, \"b\": 3}");
    ASSERT_TRUE(value.has_value()) << value.error().text();
    ASSERT_EQ(value->members.size(), 2U);
    EXPECT_EQ(value->members[0].first, "a");
    EXPECT_EQ(value->members[0].second.members[0].first, "y");
    EXPECT_EQ(value->members[1].first, "b");
    EXPECT_EQ(value->members[1].second, JsonContent::of_unsigned(3));

    // 127 nested arrays parse; the 128th opening bracket exceeds the limit and is reported at
    // column 128 as a syntax error.
    EXPECT_TRUE(parse_json_value(std::string(127, '[') + std::string(127, ']')).has_value());
    auto too_deep = parse_json_value(std::string(128, '[') + std::string(128, ']'));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error().text(), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(too_deep.error().category, JsonErrorCategory::Syntax);

    auto empty = parse_json_value("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().category, JsonErrorCategory::EndOfInput);

    // An integer too large for u64 becomes a float, a negative integer is signed, and 1.0 stays a
    // float.
    auto big = parse_json_value("[18446744073709551616, -5, 1.0]");
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->elements[0].kind, JsonContentKind::Float);
    EXPECT_EQ(big->elements[1].kind, JsonContentKind::Signed);
    EXPECT_EQ(big->elements[2].kind, JsonContentKind::Float);
}

}  // namespace
}  // namespace sorrelbay::util::json
