/*
 * Checks the JSON reader through two drivers that share its token rules: skipping a value without
 * keeping it, and buffering it into a JsonContent tree. outcome_of runs either driver over a whole
 * document and renders "ok" or the full error text with its line and column. Further tables fix
 * the typed readers for unsigned, boolean, string, optional and unit values, and how buffered
 * numbers are classified. Others cover error categories, the UTF-8 check of bytes mode, and the
 * nesting budget that only decoding spends. The last ones cover visiting an object while skipping
 * unknown fields, and the cap on error text length.
 */
#include "base/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/json/json_values.hpp"
#include "unit/base/json/json_test_support.hpp"

namespace sorrelbay::util::json {
namespace {

using fixtures::outcome_of;

// Adapts skip_value to the reader-function shape that outcome_of and parse_json_document expect.
JsonResult<void> skip(JsonReader& reader) { return reader.skip_value(); }

// Buffers the value only to run the decoding path; the content is dropped, and only a failure is
// passed on, so both drivers can be compared on their error text alone.
JsonResult<void> buffer(JsonReader& reader) {
    auto content = buffer_history_json_value_as_content(reader);
    if (!content) return Unexpected(std::move(content).error());
    return {};
}

// One table row: the document text and the exact rendered outcome, either "ok" or an error message
// with its position.
struct Case {
    std::string input;
    std::string expected;
};

// Every syntax message, each at its exact place. The skipper and the buffering path share the
// token rules, so each case runs through both.
TEST(JsonReader, SyntaxMessagesAndPositions) {
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"\\u00", "EOF while parsing a string at line 1 column 5"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nulL", "expected ident at line 1 column 4"},
        {"fals", "EOF while parsing a value at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"[1, ]", "trailing comma at line 1 column 5"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1, 2:3}", "key must be a string at line 1 column 9"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"[1]\n\n  x", "trailing characters at line 3 column 3"},
        {"{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
        {"{\r\n\t\"a\" :\t[1,\n  ]}", "trailing comma at line 3 column 3"},
    };
    // Running each row through both drivers keeps the skipper and the decoder from drifting apart
    // in messages or positions.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_of(c.input, skip), c.expected) << "skipping " << c.input;
        EXPECT_EQ(outcome_of(c.input, buffer), c.expected) << "buffering " << c.input;
    }
}

TEST(JsonReader, ErrorCategories) {
    // parse_json_document takes the document, the input mode and a reader function, and returns
    // the reader's value or a located error. On an unexpected success, EXPECT_FALSE has already
    // failed the test; Data is returned only so the lambda has a value to give back.
    auto category_of = [](std::string_view input) {
        auto result = parse_json_document(input, JsonInputMode::Text, read_history_json_u64);
        EXPECT_FALSE(result.has_value()) << input;
        return result ? JsonErrorCategory::Data : result.error().category;
    };
    // Truncated input counts as EndOfInput even after leading whitespace.
    EXPECT_EQ(category_of(""), JsonErrorCategory::EndOfInput);
    EXPECT_EQ(category_of(" \"abc"), JsonErrorCategory::EndOfInput);
    EXPECT_EQ(category_of("1 2"), JsonErrorCategory::Syntax);
    EXPECT_EQ(category_of("01"), JsonErrorCategory::Syntax);
    // An exponent too large for a double is Syntax, not Data, even though the text is otherwise
    // well-formed.
    EXPECT_EQ(category_of("1e999"), JsonErrorCategory::Syntax);
    // Well-formed text of the wrong kind for the reader, a negative number or a string where a u64
    // is wanted, is Data.
    EXPECT_EQ(category_of("-1"), JsonErrorCategory::Data);
    EXPECT_EQ(category_of("\"1\""), JsonErrorCategory::Data);
}

TEST(JsonReader, WellFormedValuesAreAccepted) {
    // Covers every literal, signed zero, exponents in both cases and signs, an integer too long
    // for 64 bits, every escape including a surrogate pair, nested empty containers, surrounding
    // whitespace, and a repeated key, which is not refused.
    const char* inputs[] = {
        "null", "true", "false", "0", "-0", "-0.0", "1.5e-3", "1E+2", "123456789012345678901234567890",
        "\"\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"", "[]", "{}", " [ 1 , [ ] , { } ] ",
        "{\"a\":{\"b\":[null,true,\"x\"]},\"a\":1}", "\t\r\n{}\n",
    };
    for (const char* input : inputs) {
        EXPECT_EQ(outcome_of(input, skip), "ok") << input;
        EXPECT_EQ(outcome_of(input, buffer), "ok") << input;
    }
}

TEST(JsonReader, EscapesAreDecoded) {
    // Reads the document as a string so the decoded bytes can be compared, not just "ok".
    auto text = parse_json_document("\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u20ac\\ud83d\\ude00\\u0000z\"",
                                    JsonInputMode::Text, read_history_json_string);
    ASSERT_TRUE(text.has_value()) << text.error().text();
    // The explicit length 18 counts the nine one-byte characters plus the 2-, 3- and 4-byte UTF-8
    // sequences. The decoded NUL is appended on its own because a C string literal would stop at
    // it.
    EXPECT_EQ(*text, std::string("a\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 18) + std::string(1, '\0') + "z");
}

// Bytes mode checks UTF-8 inside every string, keys included, and reports the column of the first
// bad byte; the last row cuts a sequence off at the end of input, which is an end-of-input error
// instead.
TEST(JsonReader, BytesModeRefusesInvalidUtf8InEveryString) {
    const Case cases[] = {
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"\"ab\xC3(\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},          // overlong
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},      // surrogate
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},  // above U+10FFFF
        {"{\"k\xFE\": 1}", "invalid unicode code point at line 1 column 4"},        // in a key
        {"[\"ok\", \"\x80\"]", "invalid unicode code point at line 1 column 9"},
        {"\"\xE2\x82", "EOF while parsing a string at line 1 column 3"},
    };
    for (const auto& c : cases) {
        // Both drivers must apply the same UTF-8 check in bytes mode.
        EXPECT_EQ(outcome_of(c.input, skip, JsonInputMode::Bytes), c.expected) << c.input;
        EXPECT_EQ(outcome_of(c.input, buffer, JsonInputMode::Bytes), c.expected) << c.input;
    }
    // Well-formed multi-byte sequences still pass in bytes mode.
    EXPECT_EQ(outcome_of("\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", buffer, JsonInputMode::Bytes), "ok");
    // Text mode reads input already known to be UTF-8 and does not look again.
    EXPECT_EQ(outcome_of("\"\xFF\"", buffer, JsonInputMode::Text), "ok");
}

TEST(JsonReader, UnsignedNumbersAtAndBeyondTheirLimits) {
    // A number too large for u64 or below the i64 range is read as a float and reported with its
    // shortest float rendering. A negative integer within i64 is a wrong value, not a wrong type.
    // "-0", a fraction and any exponent form are floats, even when the value is integral. The
    // error column is that of the value's last character, e.g. 20 for a 20-digit number.
    const Case u64_cases[] = {
        {"0", "ok"},
        {"18446744073709551615", "ok"},
        {"18446744073709551616",
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
        {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20"},
        {"-9223372036854775809",
         "invalid type: floating point `-9223372036854776000.0`, expected u64 at line 1 column 20"},
        {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
        {"5.0", "invalid type: floating point `5.0`, expected u64 at line 1 column 3"},
        {"1e3", "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
        {"1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
        {"1e-7", "invalid type: floating point `0.0000001`, expected u64 at line 1 column 4"},
        {"1e-400", "invalid type: floating point `0.0`, expected u64 at line 1 column 6"},
        {"1e400", "number out of range at line 1 column 5"},
        {"\"5\"", "invalid type: string \"5\", expected u64 at line 1 column 3"},
        {"\"a\\\"\\u0001\"", "invalid type: string \"a\\\"\\u{1}\", expected u64 at line 1 column 11"},
        {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
        {"null", "invalid type: null, expected u64 at line 1 column 4"},
        {" [1]", "invalid type: sequence, expected u64 at line 1 column 2"},
        {"{}", "invalid type: map, expected u64 at line 1 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    // read_history_json_u64 is passed straight in, as a reader function taking JsonReader&.
    for (const auto& c : u64_cases) EXPECT_EQ(outcome_of(c.input, read_history_json_u64), c.expected) << c.input;

    // Confirms the largest u64 comes back exact, not through a float.
    auto max = parse_json_document("18446744073709551615", JsonInputMode::Text, read_history_json_u64);
    ASSERT_TRUE(max.has_value());
    EXPECT_EQ(*max, 18446744073709551615ULL);

    // A value that fits u64 but not u32 is reported as a wrong integer value with its exact
    // digits, not as a float.
    const Case u32_cases[] = {
        {"4294967295", "ok"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {"3.0", "invalid type: floating point `3.0`, expected u32 at line 1 column 3"},
        {"-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
        {"\"3\"", "invalid type: string \"3\", expected u32 at line 1 column 3"},
    };
    for (const auto& c : u32_cases) EXPECT_EQ(outcome_of(c.input, read_history_json_u32), c.expected) << c.input;
}

TEST(JsonReader, BufferedNumbersAreClassified) {
    // On a failed parse the EXPECT_TRUE already reports it; Null is only a filler return.
    auto kind_of = [](std::string_view input) {
        auto content = parse_json_document(input, JsonInputMode::Text, buffer_history_json_value_as_content);
        EXPECT_TRUE(content.has_value()) << input;
        return content ? content->kind : JsonContentKind::Null;
    };
    // Integers up to the u64 maximum are Unsigned and negatives down to the i64 minimum are
    // Signed. Anything outside both ranges, "-0", any fraction and any exponent form become Float.
    EXPECT_EQ(kind_of("0"), JsonContentKind::Unsigned);
    EXPECT_EQ(kind_of("18446744073709551615"), JsonContentKind::Unsigned);
    EXPECT_EQ(kind_of("18446744073709551616"), JsonContentKind::Float);
    EXPECT_EQ(kind_of("-1"), JsonContentKind::Signed);
    EXPECT_EQ(kind_of("-9223372036854775808"), JsonContentKind::Signed);
    EXPECT_EQ(kind_of("-9223372036854775809"), JsonContentKind::Float);
    EXPECT_EQ(kind_of("-0"), JsonContentKind::Float);
    EXPECT_EQ(kind_of("2.0"), JsonContentKind::Float);
    EXPECT_EQ(kind_of("1e2"), JsonContentKind::Float);
}

TEST(JsonReader, OtherValueReaders) {
    // A wrong token type is reported at the end of the token, e.g. column 1 for "1". A misspelt
    // literal is reported at the first character that breaks it, e.g. column 2 for "tRue".
    const Case bool_cases[] = {
        {"true", "ok"},
        {" false ", "ok"},
        {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
        {"tRue", "expected ident at line 1 column 2"},
        {"fa", "EOF while parsing a value at line 1 column 2"},
    };
    for (const auto& c : bool_cases) EXPECT_EQ(outcome_of(c.input, read_history_json_bool), c.expected) << c.input;

    const Case string_cases[] = {
        {"\"x\"", "ok"},
        {"1.5", "invalid type: floating point `1.5`, expected a string at line 1 column 3"},
        {"[]", "invalid type: sequence, expected a string at line 1 column 1"},
        {"\"\\q\"", "invalid escape at line 1 column 3"},
    };
    for (const auto& c : string_cases) {
        EXPECT_EQ(outcome_of(c.input, read_history_json_string), c.expected) << c.input;
    }

    // read_json_optional takes null as absent and hands anything else to the wrapped reader, so
    // the inner reader's error comes back unchanged, and a broken "null" is still a syntax error.
    const Case optional_cases[] = {
        {"null", "ok"},
        {" 7", "ok"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulL", "expected ident at line 1 column 4"},
        {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
    };
    const auto read_optional_u64 = [](JsonReader& reader) { return read_json_optional(reader, read_history_json_u64); };
    for (const auto& c : optional_cases) {
        EXPECT_EQ(outcome_of(c.input, read_optional_u64), c.expected) << c.input;
    }
    // read_history_json_optional_string yields an optional; here the value parses, but the inner
    // optional is empty.
    auto absent = parse_json_document("null", JsonInputMode::Text, read_history_json_optional_string);
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());

    // The unit reader accepts only null; "nil" fails at its second character because only the
    // leading n matches a literal.
    const Case unit_cases[] = {
        {"null", "ok"},
        {"1", "invalid type: integer `1`, expected unit at line 1 column 1"},
        {"{}", "invalid type: map, expected unit at line 1 column 1"},
        {"nil", "expected ident at line 1 column 2"},
    };
    for (const auto& c : unit_cases) {
        EXPECT_EQ(outcome_of(c.input, expect_json_null_unit_value), c.expected) << c.input;
    }
}

// Builds depth opening brackets followed by the same number of closing ones, e.g. depth 2 gives
// "[[]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReader, NestingBudgetCountsDecodedLevelsOnly) {
    // 127 levels decode; the 128th `[` at column 128 is refused. An enclosing object spends a
    // level too: five characters of prefix plus 127 brackets put the refused bracket at column 5 +
    // 127 = 132.
    EXPECT_EQ(outcome_of(nested_arrays(127), buffer), "ok");
    EXPECT_EQ(outcome_of(nested_arrays(128), buffer), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(outcome_of("{\"a\":" + nested_arrays(127) + "}", buffer),
              "recursion limit exceeded at line 1 column 132");

    // A value nested 100,000 deep: skipped without any stack growth, refused when decoded.
    const std::string deep = "{\"ignored\": " + nested_arrays(100000) + ", \"next\": 1}";
    EXPECT_EQ(outcome_of(deep, skip), "ok");
    EXPECT_EQ(outcome_of(deep, buffer), "recursion limit exceeded at line 1 column 139");
    // Each repeat adds five characters and one object level, so the refused brace in the decode
    // path is the 128th, at column 127 × 5 + 1 = 636.
    const std::string deep_objects = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "{\"k\":";
        s += "null";
        s += std::string(100000, '}');
        return s;
    }();
    EXPECT_EQ(outcome_of(deep_objects, skip), "ok");
    EXPECT_EQ(outcome_of(deep_objects, buffer), "recursion limit exceeded at line 1 column 636");
    // Even a million levels pass the skipper, which therefore keeps no per-level stack frames.
    EXPECT_EQ(outcome_of("[1, " + nested_arrays(1000000) + "]", skip), "ok");
    // A cut-off deep value is an error, not a crash.
    EXPECT_EQ(outcome_of(std::string(100000, '['), skip), "EOF while parsing a list at line 1 column 100000");

    // The budget is given back after every container.
    JsonReader reader("[[1],[2],[3]]");
    ASSERT_TRUE(buffer_history_json_value_as_content(reader).has_value());
    // The unary plus makes the stream print the uint8_t level as a number, not a character.
    for (std::uint8_t level = 1; level < kJsonNestingBudget; ++level) ASSERT_TRUE(reader.enter_nesting(0)) << +level;
    EXPECT_FALSE(reader.enter_nesting(0));
}

TEST(JsonReader, SkippingAKeyValueFromAnObject) {
    JsonReader reader(R"({"unknown": {"deep": [1, {"x": "y"}]}, "known": 5})");
    // The callback drives the object member by member: json_map_has_next_key yields an error,
    // false at the closing brace, or true when another key follows. The known field needs
    // expect_colon before its value, while skip_history_json_field_value takes the colon and the
    // whole nested value itself.
    auto outer = visit_json_object(reader, "struct T", [&](JsonObjectAccess& access) -> JsonResult<std::uint64_t> {
        std::uint64_t known = 0;
        while (true) {
            auto more = json_map_has_next_key(access);
            if (!more) return Unexpected(std::move(more).error());
            if (!*more) return known;
            auto key = read_json_key(reader);
            if (!key) return Unexpected(std::move(key).error());
            if (*key == "known") {
                if (auto ok = reader.expect_colon(); !ok) return Unexpected(std::move(ok).error());
                auto value = read_history_json_u64(reader);
                if (!value) return value;
                known = *value;
            } else if (auto skipped = skip_history_json_field_value(access); !skipped) {
                return Unexpected(std::move(skipped).error());
            }
        }
    });
    ASSERT_TRUE(outer.has_value()) << outer.error().text();
    EXPECT_EQ(*outer, 5U);
    // finish succeeds only once the visit has consumed the object, so nothing is left unread.
    EXPECT_TRUE(reader.finish().has_value());
}

TEST(JsonReader, BufferedValueKeepsOrderAndDuplicates) {
    // Buffering keeps members in document order and keeps both "b" entries, not merging or
    // overwriting them. Each number gets its own kind.
    auto content = parse_json_document(R"({"b": [1, -2, 2.5, "x\n", null, true], "a": {}, "b": {"c": false}})",
                                       JsonInputMode::Text, buffer_history_json_value_as_content);
    ASSERT_TRUE(content.has_value()) << content.error().text();
    ASSERT_EQ(content->kind, JsonContentKind::Object);
    ASSERT_EQ(content->members.size(), 3U);
    EXPECT_EQ(content->members[0].first, "b");
    EXPECT_EQ(content->members[1].first, "a");
    EXPECT_EQ(content->members[2].first, "b");
    const auto& list = content->members[0].second.elements;
    ASSERT_EQ(list.size(), 6U);
    EXPECT_EQ(list[0], JsonContent::of_unsigned(1));
    EXPECT_EQ(list[1], JsonContent::of_signed(-2));
    EXPECT_EQ(list[2], JsonContent::of_float(2.5));
    EXPECT_EQ(list[3], JsonContent::of_string("x\n"));
    EXPECT_EQ(list[4], JsonContent::null());
    EXPECT_EQ(list[5], JsonContent::of_bool(true));
    // json_found_of_content names a buffered value the way the invalid-type messages do, "map" for
    // an object.
    EXPECT_EQ(json_found_of_content(content->members[2].second), "map");
}

TEST(JsonReader, BoundedErrorText) {
    // Without a line the text is the bare message; once line and column are set the position is
    // appended.
    JsonParseError located = json_data_error("missing field `x`");
    EXPECT_EQ(bounded_text_of_json_error(located), "missing field `x`");
    located.line = 3;
    located.column = 7;
    EXPECT_EQ(bounded_text_of_json_error(located), "missing field `x` at line 3 column 7");

    // A 9000-character message is cut to its first 8192 characters and ends with a fixed marker;
    // no position follows the cut text.
    JsonParseError long_error = json_data_error(std::string(9000, 'e'));
    long_error.line = 1;
    const std::string text = bounded_text_of_json_error(long_error);
    EXPECT_EQ(text, std::string(8192, 'e') + "\xE2\x80\xA6[truncated]");
}

}  // namespace
}  // namespace sorrelbay::util::json
