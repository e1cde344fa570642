/*
 * Tests the project root index document. Its JSON text decodes from either a keyed object or a
 * two-element array, and refused input produces exact error texts. serialize_project_root_index
 * writes an exact indented layout, and helper functions order, deduplicate and cap root lists.
 * Error texts are checked by prefix and for a trailing position, while layouts are compared byte
 * for byte and decoded back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/project_root_index.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_root_index_document.hpp"
#include "base/windows_path_identity.hpp"
#include "base/utf.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;

TEST(ProjectRootIndexDocument, AcceptedForms) {
    const ProjectRootIndexDocument one{1, {"C:\\src\\app"}};
    // The object in either key order, a positional array of version then roots, and surrounding
    // whitespace all decode to the same document.
    for (const char* text : {"{\"schema_version\": 1, \"roots\": [\"C:\\\\src\\\\app\"]}",
                             "{\"roots\": [\"C:\\\\src\\\\app\"], \"schema_version\": 1}",
                             "[1, [\"C:\\\\src\\\\app\"]]",
                             " \t\r\n{\"schema_version\":1,\"roots\":[\"C:\\\\src\\\\app\"]}\n"}) {
        auto decoded = decode_project_root_index(text);
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error().text();
        EXPECT_EQ(*decoded, one) << text;
    }
    // Decoding does not judge the version, so a version of 7 still decodes.
    auto other_version = decode_project_root_index("{\"schema_version\": 7, \"roots\": []}");
    ASSERT_TRUE(other_version.has_value());
    EXPECT_EQ(other_version->schema_version, 7u);
}

TEST(ProjectRootIndexDocument, Refusals) {
    struct Case {
        const char* text;
        const char* message_start;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value"},
        {"  \n ", "EOF while parsing a value"},
        {"{\"schema_version\": 1, \"roots\": [], \"extra\": {\"deep\": [1]}}",
         "unknown field `extra`, expected `schema_version` or `roots`"},
        {"{\"schema_version\": 1, \"schema_version\": 1, \"roots\": []}", "duplicate field `schema_version`"},
        {"{\"schema_version\": 1}", "missing field `roots`"},
        {"{\"roots\": []}", "missing field `schema_version`"},
        {"[1]", "invalid length 1, expected struct ProjectRootIndexDocument with 2 elements"},
        {"[]", "invalid length 0, expected struct ProjectRootIndexDocument with 2 elements"},
        {"[1, [], 3]", "trailing characters"},
        {"\"roots\"", "invalid type: string \"roots\", expected struct ProjectRootIndexDocument"},
        {"{\"schema_version\": -1, \"roots\": []}", "invalid value: integer `-1`, expected u32"},
        {"{\"schema_version\": 1.5, \"roots\": []}", "invalid type: floating point `1.5`, expected u32"},
        {"{\"schema_version\": 4294967296, \"roots\": []}", "invalid value: integer `4294967296`, expected u32"},
        {"{\"schema_version\": 1, \"roots\": [1]}", "invalid type: integer `1`, expected a string"},
        {"{\"schema_version\": 1, \"roots\": []} x", "trailing characters"},
        {"{\"schema_version\": 1, \"roots\": [\"\xff\"]}", ""},
    };
    // Each refusal must start with its expected text and end with a line and column. The last
    // case's empty expected start matches any message, so only the position is checked for it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_project_root_index(c.text);
        ASSERT_FALSE(decoded.has_value());
        const std::string text = decoded.error().text();
        // rfind with position 0 returns 0 only when the text starts with the prefix.
        EXPECT_EQ(text.rfind(c.message_start, 0), 0u) << text;
        EXPECT_NE(text.find(" at line "), std::string::npos) << text;
        EXPECT_NE(text.find(" column "), std::string::npos) << text;
    }
    auto trailing = decode_project_root_index("{\"schema_version\": 1, \"roots\": []}\n x");
    ASSERT_FALSE(trailing.has_value());
    EXPECT_EQ(trailing.error().text(), "trailing characters at line 2 column 2");
}

TEST(ProjectRootIndexDocument, WrittenLayoutIsByteExactAndRoundTrips) {
    // The second root holds a space, quotes and a tab, so escaping is exercised on both write and
    // read.
    const ProjectRootIndexDocument two{1, {"C:\\src\\a", "D:\\work \"b\"\t"}};
    const std::string expected =
        "{\n"
        "  \"schema_version\": 1,\n"
        "  \"roots\": [\n"
        "    \"C:\\\\src\\\\a\",\n"
        "    \"D:\\\\work \\\"b\\\"\\t\"\n"
        "  ]\n"
        "}";
    EXPECT_EQ(serialize_project_root_index(two), expected);
    auto back = decode_project_root_index(expected);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, two);
    // Serializing what was decoded gives the same bytes, so the layout survives a load and save
    // unchanged.
    EXPECT_EQ(serialize_project_root_index(*back), expected);

    // An empty list is written as [] on the roots line rather than split over lines.
    EXPECT_EQ(serialize_project_root_index(ProjectRootIndexDocument{1, {}}),
              "{\n  \"schema_version\": 1,\n  \"roots\": []\n}");

    std::string control;
    append_json_string_literal(control, std::string("a\x01\b\f\n\r/\xC3\xA9", 9));
    EXPECT_EQ(control, "\"a\\u0001\\b\\f\\n\\r/\xC3\xA9\"");
}

// Builds the Windows comparison key from a path's narrow text, so the ordering tests follow
// Windows path rules whatever the host.
std::string windows_key(const fs::path& path) {
    const std::string text = path.string();
    return windows_paths::path_comparison_key(util::utf8_to_utf16_lossy(text));
}

std::vector<std::string> texts_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> texts;
    for (const auto& path : paths) texts.push_back(path.string());
    return texts;
}

TEST(ProjectRootIndexRoots, SortedByKeyFirstFormOfAPlaceWins) {
    // C:\B and C:\b share a key, so the first given form, C:\B, is kept, and sorting by key puts
    // c:\a first.
    auto kept = order_project_index_roots({"C:\\B", "c:\\a", "C:\\b"}, windows_key);
    EXPECT_EQ(texts_of(kept), (std::vector<std::string>{"c:\\a", "C:\\B"}));

    // A stored root keeps its written form over a newly found form of the same place.
    kept = order_project_index_roots({"C:\\A", "c:\\a", "C:\\B"}, windows_key);
    EXPECT_EQ(texts_of(kept), (std::vector<std::string>{"C:\\A", "C:\\B"}));

    std::vector<fs::path> many;
    // 10001 distinct roots are given in descending order, and ordering keeps 10000, dropping the
    // one whose key sorts last, p110000.
    for (int i = 10000; i >= 0; --i) many.push_back("C:\\p" + std::to_string(100000 + i));
    kept = order_project_index_roots(many, windows_key);
    ASSERT_EQ(kept.size(), 10000u);
    EXPECT_EQ(kept.front().string(), "C:\\p100000");
    EXPECT_EQ(kept.back().string(), "C:\\p109999");

    std::vector<std::string> stored;
    for (int i = 0; i < 10001; ++i) stored.push_back("/r/" + std::to_string(i));
    // Loading also caps at 10000 but keeps file order and drops from the end, so /r/10000 is lost.
    const auto loaded = collect_project_index_root_paths(stored);
    ASSERT_EQ(loaded.size(), 10000u);
    EXPECT_EQ(loaded.front(), fs::path("/r/0"));
    EXPECT_EQ(loaded.back(), fs::path("/r/9999"));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
