/*
 * Tests display_path_text and redact_output_paths. display_path_text strips a leading verbatim
 * prefix and maps a UNC verbatim form, in any letter case, back to a double-backslash server path.
 * It then cuts text longer than 8192 characters and appends kMarker. redact_output_paths applies
 * this in place to JSON strings under exactly matching path-bearing keys. Arrays under such keys
 * are walked at any depth, while objects inside them are judged by their own keys. A key can also
 * be given for a bare value, and 20000 nested levels must be handled.
 */
#include "cli/output/redact_output_paths.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/output/display_path_text.hpp"

namespace sorrelbay::cli {
namespace {

using nlohmann::json;

// The marker is appended after the cut and counts toward no limit.
const std::string kMarker = "\xE2\x80\xA6[truncated]";

TEST(DisplayPathTextTest, VerbatimPrefixesAndTheCut) {
    struct Case {
        std::string in;
        std::string out;
    };
    // UNC is recognised only when followed by a backslash, so UNCx and a bare UNC lose just the
    // prefix. The device prefix and a prefix found mid-string are left alone.
    const std::vector<Case> cases = {
        {"\\\\?\\C:\\x", "C:\\x"},
        {"\\\\?\\UNC\\srv\\share\\x", "\\\\srv\\share\\x"},
        {"\\\\?\\unc\\srv\\share\\x", "\\\\srv\\share\\x"},
        {"\\\\?\\uNc\\srv", "\\\\srv"},
        {"\\\\?\\UNCx\\srv", "UNCx\\srv"},
        {"\\\\?\\UNC", "UNC"},
        {"\\\\.\\C:\\x", "\\\\.\\C:\\x"},
        {"C:\\\\?\\x", "C:\\\\?\\x"},
        {"/home/user/.cache", "/home/user/.cache"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(display_path_text(c.in), c.out) << c.in;

    // Exactly 8192 characters stay whole; the 8193rd triggers the cut.
    const std::string exact(8192, 'a');
    EXPECT_EQ(display_path_text(exact), exact);
    EXPECT_EQ(display_path_text(exact + "b"), exact + kMarker);
    // Characters, not bytes: 8193 two-byte characters keep 8192 of them.
    std::string wide;
    // 8193 two-byte characters are 16386 bytes; the cut keeps the first 16384 bytes, which is 8192
    // characters.
    for (int i = 0; i < 8193; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(display_path_text(wide), wide.substr(0, 2 * 8192) + kMarker);
    // The prefix goes before the count.
    EXPECT_EQ(display_path_text("\\\\?\\" + exact), exact);
}

TEST(RedactOutputPathsTest, OnlyTextsUnderPathBearingKeys) {
    json data = json::parse(R"({
        "path": "\\\\?\\C:\\x",
        "unc": {"path": "\\\\?\\UNC\\srv\\share\\x", "other": "\\\\?\\unc\\srv\\share\\x"},
        "ruleId": "\\\\?\\C:\\x",
        "roots": ["\\\\?\\C:\\a", "\\\\?\\C:\\b", 7, null, [["\\\\?\\C:\\deep"]]],
        "root": "\\\\?\\D:\\",
        "mountPoint": "\\\\?\\E:\\",
        "parentPath": "\\\\?\\C:\\p",
        "currentPath": "\\\\?\\C:\\c",
        "removedPath": "\\\\?\\C:\\r",
        "removedPaths": ["\\\\?\\C:\\r1"],
        "Path": "\\\\?\\C:\\case",
        "iconPath": "\\\\?\\C:\\icon",
        "sources": [{"path": "\\\\?\\C:\\s", "bytes": 5}],
        "number": {"path": 5, "root": true, "roots": [1, false]}
    })");
    // The top-level object has no key of its own, so only its members' keys decide.
    redact_output_paths(data, std::nullopt);

    EXPECT_EQ(data["path"], "C:\\x");
    EXPECT_EQ(data["unc"]["path"], "\\\\srv\\share\\x");
    // other is not a path key, even inside an object that sits beside a path key.
    EXPECT_EQ(data["unc"]["other"], "\\\\?\\unc\\srv\\share\\x");
    EXPECT_EQ(data["ruleId"], "\\\\?\\C:\\x");
    // Strings are rewritten at every array depth, while the number and null are kept.
    EXPECT_EQ(data["roots"], json::parse(R"(["C:\\a", "C:\\b", 7, null, [["C:\\deep"]]])"));
    EXPECT_EQ(data["root"], "D:\\");
    EXPECT_EQ(data["mountPoint"], "E:\\");
    EXPECT_EQ(data["parentPath"], "C:\\p");
    EXPECT_EQ(data["currentPath"], "C:\\c");
    EXPECT_EQ(data["removedPath"], "C:\\r");
    EXPECT_EQ(data["removedPaths"], json::parse(R"(["C:\\r1"])"));
    // Path fails an exact, case-sensitive match, and iconPath shows that merely ending in Path is
    // not enough.
    EXPECT_EQ(data["Path"], "\\\\?\\C:\\case");
    EXPECT_EQ(data["iconPath"], "\\\\?\\C:\\icon");
    EXPECT_EQ(data["sources"][0]["path"], "C:\\s");
    // Non-string values under path keys pass through unchanged.
    EXPECT_EQ(data["number"], json::parse(R"({"path": 5, "root": true, "roots": [1, false]})"));
}

TEST(RedactOutputPathsTest, ObjectsInsidePathArraysAreJudgedByTheirOwnKeys) {
    json data = json::parse(R"({"roots": [{"label": "\\\\?\\C:\\a", "path": "\\\\?\\C:\\b"}]})");
    redact_output_paths(data, std::nullopt);
    EXPECT_EQ(data["roots"][0]["label"], "\\\\?\\C:\\a");
    EXPECT_EQ(data["roots"][0]["path"], "C:\\b");
}

TEST(RedactOutputPathsTest, AKeyGivenFromOutsideAppliesToTheValue) {
    json text = "\\\\?\\C:\\x";
    // The key given from outside makes the bare string count as a path; with nullopt the same
    // string is left as it is.
    redact_output_paths(text, std::string_view("currentPath"));
    EXPECT_EQ(text, "C:\\x");
    json untouched = "\\\\?\\C:\\x";
    redact_output_paths(untouched, std::nullopt);
    EXPECT_EQ(untouched, "\\\\?\\C:\\x");
}

TEST(RedactOutputPathsTest, LongPathIsCut) {
    json data = json::object();
    data["path"] = std::string(8193, 'p');
    redact_output_paths(data, std::nullopt);
    // 8193 characters become the first 8192 plus the marker.
    EXPECT_EQ(data["path"], std::string(8192, 'p') + kMarker);
}

TEST(RedactOutputPathsTest, DeepNestingDoesNotExhaustTheStack) {
    json data = json::object();
    json* cursor = &data;
    // Each level adds roots, then an array, then an object, building 20000 levels. The traversal
    // has to reach the innermost path without running out of stack.
    for (int i = 0; i < 20000; ++i) {
        (*cursor)["roots"] = json::array({json::object()});
        cursor = &(*cursor)["roots"][0];
    }
    (*cursor)["path"] = "\\\\?\\C:\\end";
    redact_output_paths(data, std::nullopt);
    // Only string values change in place, so cursor still points at the innermost object.
    EXPECT_EQ((*cursor)["path"], "C:\\end");
}

}  // namespace
}  // namespace sorrelbay::cli
