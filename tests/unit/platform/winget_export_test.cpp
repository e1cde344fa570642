/*
 * Checks parse_winget_export, which decodes a winget export JSON document into sources, each
 * holding packages with an identifier and an optional version. Unknown members are skipped, but
 * their nesting still counts against a depth limit. Refusals are compared as whole error texts
 * that carry a line and column, through outcome(), which turns any result into "ok" or that text.
 */
#include "platform/winget_export.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorrelbay::core::applications {
namespace {

std::string outcome(const std::string& bytes) {
    // outcome turns a result into "ok" or the error's full text, so the refusal tests compare
    // exact messages with their positions.
    auto result = parse_winget_export(bytes);
    return result ? "ok" : result.error().text();
}

TEST(WingetExport, DecodesSourcesAndPackages) {
    // $schema, CreationDate and SourceDetails, with its deep arrays, are unknown members and are
    // skipped. A null or missing Version becomes no value, and an empty identifier is still
    // accepted.
    auto exported = parse_winget_export(R"({
  "$schema": "https://example.invalid/schema",
  "CreationDate": "2026-01-01",
  "Sources": [
    {"Packages": [{"PackageIdentifier": "A.B", "Version": "1.2"}, {"PackageIdentifier": "C", "Version": null},
                  {"PackageIdentifier": ""}], "SourceDetails": {"Name": "winget", "Deep": [[[{}]]]}},
    {"Packages": []}
  ]
})");
    ASSERT_TRUE(exported.has_value()) << exported.error().text();
    ASSERT_EQ(exported->sources.size(), 2U);
    const auto& packages = exported->sources[0].packages;
    ASSERT_EQ(packages.size(), 3U);
    EXPECT_EQ(packages[0].package_identifier, "A.B");
    EXPECT_EQ(packages[0].version, std::optional<std::string>("1.2"));
    EXPECT_FALSE(packages[1].version.has_value());
    EXPECT_FALSE(packages[2].version.has_value());
    EXPECT_TRUE(exported->sources[1].packages.empty());

    EXPECT_EQ(outcome(R"({"Sources": []})"), "ok");
    // An empty Version string is accepted, unlike a number.
    EXPECT_EQ(outcome(R"({"Sources":[{"Packages":[{"PackageIdentifier":"x","Version":""}]}]})"), "ok");
}

TEST(WingetExport, NestingIsBoundedInsideSkippedMembers) {
    // The top-level object is the first level; an unknown member may reach the 127th.
    const auto with_extra = [](std::size_t depth) {
        // The prefix {"Sources":[],"Extra": takes columns 1 to 22, so with 127 brackets they fill
        // columns 23 to 149. The object plus 127 arrays makes 128 levels, and the 127th bracket at
        // column 149 is refused.
        return R"({"Sources":[],"Extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_EQ(outcome(with_extra(126)), "ok");
    EXPECT_EQ(outcome(with_extra(127)), "recursion limit exceeded at line 1 column 149");
}

TEST(WingetExport, Refusals) {
    EXPECT_EQ(outcome(R"({"Sources":[{"Packages":[{"PackageIdentifier":"x","Version":3}]}]})"),
              "invalid type: integer `3`, expected a string at line 1 column 61");
    // Field names match case-sensitively, so a lowercase identifier key counts as missing.
    EXPECT_EQ(outcome(R"({"Sources":[{"Packages":[{"packageidentifier":"x"}]}]})"),
              "missing field `PackageIdentifier` at line 1 column 50");
    EXPECT_EQ(outcome(R"({"sources":[]})"), "missing field `Sources` at line 1 column 14");
    // A leading UTF-8 byte-order mark is not skipped and fails at the first column.
    EXPECT_EQ(outcome("\xEF\xBB\xBF{\"Sources\":[]}"), "expected value at line 1 column 1");
    EXPECT_EQ(outcome(R"({"Sources":[]} {})"), "trailing characters at line 1 column 16");
    EXPECT_EQ(outcome("{\"Sources\":[{\"Packages\":[{\"PackageIdentifier\":\"\xFF\"}]}]}"),
              "invalid unicode code point at line 1 column 48");
    EXPECT_EQ(outcome(R"({"Sources":[], "Sources":[]})"), "duplicate field `Sources` at line 1 column 24");
    // Empty input reports column 0, since no character was read.
    EXPECT_EQ(outcome(""), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(outcome(R"({"Sources":{}})"), "invalid type: map, expected a sequence at line 1 column 12");
}

}  // namespace
}  // namespace sorrelbay::core::applications
