/*
 * Checks the list and map readers built on the streaming JSON reader: history text lists, report
 * readers that need valid UTF-8 in bytes mode, the conda size maps, and skipping an unknown
 * field's value. A list must be an array with comma-separated elements and no trailing comma; each
 * element goes through the given element reader, and errors point at the failing token. A list
 * counts as one level toward the 128-level nesting limit.
 */
#include "base/json/json_lists.hpp"

#include <gtest/gtest.h>

#include <string>

#include "unit/base/json/json_test_support.hpp"

namespace sorrelbay::util::json {
namespace {

using fixtures::outcome_of;

// A history text list, read as the history decoder reads its lists.
JsonResult<std::vector<std::string>> read_text_list(JsonReader& reader) {
    // Each element goes through read_history_json_string, so a non-string element fails with that
    // reader's error.
    return read_json_list(reader, read_history_json_string);
}

struct Case {
    std::string input;
    std::string expected;
};

TEST(JsonLists, TextLists) {
    // Columns: in ["a", "b", 3] the 3 is at column 12, and in ["a" "b"] the missing comma is
    // reported at the second string's opening quote, column 6.
    const Case cases[] = {
        {"[]", "ok"},
        {" [ \"a\" , \"b\" ] ", "ok"},
        {"[\"a\",]", "trailing comma at line 1 column 6"},
        {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
        {"\"a\"", "invalid type: string \"a\", expected a sequence at line 1 column 3"},
        {"[\"a\", \"b\", 3]", "invalid type: integer `3`, expected a string at line 1 column 12"},
        {"[\"a\"", "EOF while parsing a list at line 1 column 4"},
        {"[\"a\" \"b\"]", "expected `,` or `]` at line 1 column 6"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(c.input, read_text_list), c.expected) << c.input;

    auto list = parse_json_document("[\"x\", \"\\u00e9\"]", JsonInputMode::Text, read_text_list);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (std::vector<std::string>{"x", "\xC3\xA9"}));
}

TEST(JsonLists, ListAtTheNestingLimit) {
    // 126 outer levels plus the list's own level make 127, which passes.
    const std::string inner = std::string(126, '[') + "[\"a\"]" + std::string(126, ']');
    auto nested = [](JsonReader& reader) -> JsonResult<int> {
        for (int i = 0; i < 126; ++i) {
            if (auto ok = open_json_array(reader, "a sequence"); !ok) return Unexpected(std::move(ok).error());
        }
        auto list = read_text_list(reader);
        if (!list) return Unexpected(std::move(list).error());
        for (int i = 0; i < 126; ++i) {
            reader.leave_nesting();
            if (auto ok = reader.close_array(); !ok) return Unexpected(std::move(ok).error());
        }
        return 0;
    };
    EXPECT_EQ(outcome_of(inner, nested), "ok");
    const std::string deeper = std::string(127, '[') + "[\"a\"]" + std::string(127, ']');
    // One more outer level puts the list at level 128, which fails at its opening bracket, column
    // 128.
    auto nested_one_more = [](JsonReader& reader) -> JsonResult<int> {
        for (int i = 0; i < 127; ++i) {
            if (auto ok = open_json_array(reader, "a sequence"); !ok) return Unexpected(std::move(ok).error());
        }
        auto list = read_text_list(reader);
        if (!list) return Unexpected(std::move(list).error());
        return 0;
    };
    EXPECT_EQ(outcome_of(deeper, nested_one_more), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonLists, ReportReadersRequireUtf8) {
    // Bytes mode: the bad sequence is reported at column 9, the first byte inside the second
    // string.
    EXPECT_EQ(outcome_of("[\"ok\", \"\xC3\x28\"]", decode_json_string_list_in_reports, JsonInputMode::Bytes),
              "invalid unicode code point at line 1 column 9");
    EXPECT_EQ(outcome_of("[\"ok\", \"\xC3\xA9\"]", decode_json_string_list_in_reports, JsonInputMode::Bytes), "ok");
    // The schema version is read as u32, so 4294967296 is out of range.
    EXPECT_EQ(outcome_of("4294967296", decode_project_root_index_schema_version, JsonInputMode::Bytes),
              "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
    EXPECT_EQ(outcome_of("1", decode_project_root_index_schema_version, JsonInputMode::Bytes), "ok");
    // The success flag takes only a JSON boolean, not 1.
    EXPECT_EQ(outcome_of("1", decode_conda_success_flag, JsonInputMode::Bytes),
              "invalid type: integer `1`, expected a boolean at line 1 column 1");
}

TEST(JsonLists, CondaSizeMaps) {
    auto entries = parse_json_document("{\"b\": 1, \"a\": 2, \"ab\": 3, \"a\": 4}", JsonInputMode::Bytes,
                                       decode_conda_package_size_entries);
    ASSERT_TRUE(entries.has_value()) << entries.error().text();
    // The entries come back sorted by key, and the later "a" replaces the earlier one, giving a=4.
    std::vector<std::pair<std::string, std::uint64_t>> flat(entries->begin(), entries->end());
    EXPECT_EQ(flat, (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 4}, {"ab", 3}, {"b", 1}}));

    // Sizes must be non-negative integers: -5 fails by value, 1.5 by type.
    const Case cases[] = {
        {"{\"a\": -5}", "invalid value: integer `-5`, expected u64 at line 1 column 8"},
        {"{\"a\": 1.5}", "invalid type: floating point `1.5`, expected u64 at line 1 column 9"},
        {"[]", "invalid type: sequence, expected a map at line 1 column 1"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_of(c.input, decode_conda_package_size_entries, JsonInputMode::Bytes), c.expected) << c.input;
    }

    // Outer keys also keep the later duplicate: the second "p" replaces the first whole rather
    // than merging, so only y remains, and the empty "o" is kept and sorts first.
    auto map = parse_json_document("{\"p\": {\"x\": 1}, \"o\": {}, \"p\": {\"y\": 2}}", JsonInputMode::Bytes,
                                   decode_conda_package_size_map);
    ASSERT_TRUE(map.has_value()) << map.error().text();
    ASSERT_EQ(map->size(), 2U);
    EXPECT_EQ(map->begin()->first, "o");
    EXPECT_EQ(map->at("p"), (CondaPackageSizeEntries{{"y", 2}}));
}

TEST(JsonLists, SkippingAReportField) {
    // Counts skipped fields; the skip is called straight after the key with no expect_colon, so it
    // handles the colon as well as the value.
    auto skip_all = [](JsonReader& reader) -> JsonResult<int> {
        return visit_json_object(reader, "struct R", [&](JsonObjectAccess& access) -> JsonResult<int> {
            int skipped = 0;
            while (true) {
                auto more = json_map_has_next_key(access);
                if (!more) return Unexpected(std::move(more).error());
                if (!*more) return skipped;
                if (auto key = read_json_key(reader); !key) return Unexpected(std::move(key).error());
                if (auto ok = skip_history_json_field_value(access); !ok) return Unexpected(std::move(ok).error());
                ++skipped;
            }
        });
    };
    EXPECT_EQ(outcome_of("{\"a\": [1, {\"b\": null}], \"c\": \"d\"}", skip_all, JsonInputMode::Bytes), "ok");
    // Skipped values are still checked in bytes mode: the invalid byte inside the nested string
    // fails at column 18.
    EXPECT_EQ(outcome_of("{\"a\": [1, {\"b\": \"\xFF\"}]}", skip_all, JsonInputMode::Bytes),
              "invalid unicode code point at line 1 column 18");
}

}  // namespace
}  // namespace sorrelbay::util::json
