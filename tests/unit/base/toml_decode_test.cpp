/*
 * Checks the decoders that turn parsed TOML values into u32, u64, booleans, strings, string lists
 * and words from a fixed set, and the exact error each returns. Each test parses a one-line
 * document "v = <value>" with value_doc, then decodes its single entry either directly or through
 * next_toml_value_as, which also attaches the key path and the value's byte span. Spans count from
 * the start of that line, so the four bytes of "v = " put the value at byte 4. Content decoders
 * keep no position, and TomlArrayReader hands out array elements one call at a time.
 */
#include "base/toml_decode.hpp"

#include <gtest/gtest.h>

#include <array>

#include "base/toml_reader.hpp"

namespace sorrelbay::util {
namespace {

// Parses "v = <value>" and returns the document; the value is root.table[0].value.
TomlDocument value_doc(std::string_view value_text) {
    auto parsed = parse_toml_document("v = " + std::string(value_text) + "\n");
    // A parse failure is reported with the rendered error so a bad case shows why, and an empty
    // document is returned in its place.
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().render());
    return parsed ? std::move(*parsed) : TomlDocument{};
}

TEST(TomlDecode, U32Bounds) {
    struct Case {
        const char* value;
        const char* error;  // empty: decodes
    };
    // These cover both ends of the u32 range: 4294967295 decodes, while 4294967296, one more, is
    // refused as a value. Floats, strings and booleans are refused as the wrong type even when
    // they hold 3.
    const Case cases[] = {
        {"3", ""},
        {"4294967295", ""},
        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"-1", "invalid value: integer `-1`, expected u32"},
        {"3.0", "invalid type: floating point `3.0`, expected u32"},
        {"\"3\"", "invalid type: string \"3\", expected u32"},
        {"true", "invalid type: boolean `true`, expected u32"},
    };
    for (const Case& c : cases) {
        const auto doc = value_doc(c.value);
        auto decoded = next_toml_value_as(doc.root.table[0], deserialize_toml_u32);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(decoded.has_value()) << c.value;
            continue;
        }
        ASSERT_FALSE(decoded.has_value()) << c.value;
        EXPECT_EQ(decoded.error().message, c.error);
        ASSERT_TRUE(decoded.error().span.has_value());
        // "v = " is four bytes, so the value starts at byte 4.
        EXPECT_EQ(decoded.error().span->start, 4u) << "points at the value";
        EXPECT_EQ(decoded.error().key_path, std::vector<std::string>{"v"});
    }
}

TEST(TomlDecode, StringLists) {
    const auto lone = value_doc("\"a\"");
    // Decoded directly, without next_toml_value_as, so only the message is checked here.
    auto refused = deserialize_toml_string_list(lone.root.table[0].value);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "invalid type: string \"a\", expected a sequence");

    const auto mixed = value_doc("[\"a\", 3]");
    auto element = next_toml_value_as(mixed.root.table[0], deserialize_toml_string_list);
    ASSERT_FALSE(element.has_value());
    EXPECT_EQ(element.error().message, "invalid type: integer `3`, expected a string");
    // In "v = [\"a\", 3]" the 3 sits at byte 10, so the span points at the failing element, not at
    // the array.
    EXPECT_EQ(element.error().span->start, 10u);

    const auto empty = value_doc("[]");
    auto none = deserialize_toml_string_list(empty.root.table[0].value);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());

    const auto nested = value_doc("[[\"a\"]]");
    EXPECT_EQ(deserialize_toml_string_list(nested.root.table[0].value).error().message,
              "invalid type: sequence, expected a string");
}

TEST(TomlDecode, WordSets) {
    constexpr std::array<std::string_view, 3> words{"macos", "windows", "linux"};
    // The decoder returns the index of the matched word in this list.
    const TomlWordSet set{"SourcePlatform", words};
    struct Case {
        const char* value;
        const char* error;
    };
    // A word is accepted as a bare string or as a single-key table whose value is an empty table
    // or array. Matching is exact, so a capital letter or a trailing space is refused. A date is
    // reported as a map.
    const Case cases[] = {
        {"\"windows\"", ""},
        {"{ windows = {} }", ""},
        {"{ windows = [] }", ""},
        {"\"Windows\"", "unknown variant `Windows`, expected one of `macos`, `windows`, `linux`"},
        {"\"windows \"", "unknown variant `windows `, expected one of `macos`, `windows`, `linux`"},
        {"{ windows = \"x\" }", "invalid type: string \"x\", expected unit variant SourcePlatform::windows"},
        {"{ windows = { a = 1 } }", "invalid type: map, expected unit variant SourcePlatform::windows"},
        {"{}", "invalid value: map, expected map with a single key"},
        {"{ windows = {}, linux = {} }", "invalid value: map, expected map with a single key"},
        {"1", "invalid type: integer `1`, expected enum SourcePlatform"},
        {"2026-09-17", "invalid type: map, expected enum SourcePlatform"},
        {"[\"windows\"]", "invalid type: sequence, expected enum SourcePlatform"},
    };
    for (const Case& c : cases) {
        const auto doc = value_doc(c.value);
        auto word =
            next_toml_value_as(doc.root.table[0], [&set](const TomlValue& v) { return deserialize_toml_word(v, set); });
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(word.has_value()) << c.value << ": " << word.error().message;
            // windows is at index 1 of words.
            EXPECT_EQ(*word, 1u);
            continue;
        }
        ASSERT_FALSE(word.has_value()) << c.value;
        EXPECT_EQ(word.error().message, c.error);
        EXPECT_TRUE(word.error().span.has_value());
    }
}

TEST(TomlDecode, DatetimesAreNeverText) {
    const auto bare = value_doc("2026-09-17");
    auto refused = deserialize_toml_string(bare.root.table[0].value);
    ASSERT_FALSE(refused.has_value());
    // Datetimes are reported as a map, so an unquoted date is never taken as a string; quoted, the
    // same characters decode as text.
    EXPECT_EQ(refused.error().message, "invalid type: map, expected a string");
    const auto quoted = value_doc("\"2026-09-17\"");
    EXPECT_EQ(deserialize_toml_string(quoted.root.table[0].value).value(), "2026-09-17");
}

TEST(TomlDecode, BooleansAndContentReaders) {
    const auto word = value_doc("\"true\"");
    EXPECT_EQ(deserialize_toml_bool(word.root.table[0].value).error().message,
              "invalid type: string \"true\", expected a boolean");
    // decode_bool_from_content refuses the quoted word too, but its error carries no span.
    auto content = decode_bool_from_content(word.root.table[0].value);
    ASSERT_FALSE(content.has_value());
    EXPECT_FALSE(content.error().span.has_value()) << "buffered content keeps no position";
    const auto negative = value_doc("-7");
    // -7 is refused as a value for u64 rather than as a wrong type.
    EXPECT_EQ(decode_u64_from_content(negative.root.table[0].value).error().message,
              "invalid value: integer `-7`, expected u64");
}

TEST(TomlDecode, ArrayStepHandsOutElementsInOrder) {
    const auto doc = value_doc("[true, \"x\"]");
    // The reader keeps its position between calls, so each call takes the next element.
    TomlArrayReader reader(doc.root.table[0].value);
    EXPECT_EQ(next_toml_element_as_bool(reader).value(), std::optional<bool>(true));
    auto wrong = next_toml_element_as_bool(reader);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message, "invalid type: string \"x\", expected a boolean");
    // In "v = [true, \"x\"]" the string starts at byte 11.
    EXPECT_EQ(wrong.error().span->start, 11u);
    // Element errors carry no key path, unlike those from next_toml_value_as.
    EXPECT_TRUE(wrong.error().key_path.empty());
    // Past the last element the reader returns a value holding nullopt rather than an error.
    EXPECT_EQ(next_toml_element_as_bool(reader).value(), std::nullopt);
}

TEST(TomlDecode, ExpectedNameLists) {
    constexpr std::array<std::string_view, 3> three{"a", "b", "c"};
    // The expected-names list reads differently for one, two and three names.
    EXPECT_EQ(unknown_field_error("k", std::span(three).first(1)).message, "unknown field `k`, expected `a`");
    EXPECT_EQ(unknown_field_error("k", std::span(three).first(2)).message, "unknown field `k`, expected `a` or `b`");
    EXPECT_EQ(unknown_field_error("k", three).message, "unknown field `k`, expected one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace sorrelbay::util
