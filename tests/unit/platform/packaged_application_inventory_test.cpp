/*
 * Tests parse_packaged_application_inventory, which turns a JSON document into an inventory of
 * packaged application records plus package counts, or into an error whose text names the fault
 * and its line and column. The helpers wrap item objects in an otherwise valid document and reduce
 * each parse to "ok" or its error text, so most checks compare message prefixes. The cases cover
 * decoding, unknown members and surrounding whitespace, the nesting bound inside skipped members,
 * and refusals of missing, duplicate, mistyped, out-of-range and trailing input.
 */
#include "platform/packaged_application_inventory.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorrelbay::core::applications {
namespace {

// One complete item with every required member; the raw string holds doubled backslashes because
// JSON escapes them, so the decoded install location is C:\Apps\F.
const std::string kEntry =
    R"({"systemSigned":false,"packageFamilyName":"F","packageFullName":"F_1","name":"App","version":"1.0",)"
    R"("publisher":"P","installLocation":"C:\\Apps\\F","executable":"app.exe","icon":"Assets\\logo.png"})";

// Every count is fixed, and `extra` lands just before the closing brace, so it must begin with a
// comma; tests use it to add unknown or repeated top-level members.
std::string document(const std::string& items, const std::string& extra = "") {
    return R"({"schemaVersion":1,"items":[)" + items +
           R"(],"packageCount":5,"excludedCount":4,"frameworkCount":2,"resourceCount":1,"nonRemovableCount":1,)"
           R"("partiallyStagedCount":0)" + extra + "}";
}

// Collapses a parse to "ok" or the full error text, so one EXPECT_EQ can check both success and
// the exact message.
std::string outcome(const std::string& text) {
    auto result = parse_packaged_application_inventory(text);
    return result ? "ok" : result.error().text();
}

TEST(PackagedApplicationInventory, DecodesTheDocument) {
    auto inventory = parse_packaged_application_inventory(document(kEntry));
    ASSERT_TRUE(inventory.has_value()) << inventory.error().text();
    EXPECT_EQ(inventory->schema_version, 1U);
    EXPECT_EQ(inventory->package_count, 5U);
    EXPECT_EQ(inventory->excluded_count, 4U);
    ASSERT_EQ(inventory->items.size(), 1U);
    EXPECT_EQ(inventory->items[0].install_location, "C:\\Apps\\F");
    EXPECT_EQ(inventory->items[0].icon, "Assets\\logo.png");

    auto empty = parse_packaged_application_inventory(document(""));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->items.empty());
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PackagedApplicationInventory, ExtraMembersAndWhitespaceAreAccepted) {
    // The document and the extra object take two levels: 125 arrays reach the 127th level.
    EXPECT_EQ(outcome(document(kEntry, ",\"extra\":{\"nested\":" + nested_arrays(125) + "}")), "ok");
    std::string entry_with_extra = kEntry;
    entry_with_extra.insert(1, "\"architecture\":\"x64\",");
    EXPECT_EQ(outcome(document(entry_with_extra)), "ok");
    EXPECT_EQ(outcome(" \n" + document(kEntry) + "\r\n\t "), "ok");
    // A second schemaVersion after the first one is refused; only the prefix is compared because
    // the position follows the field name.
    EXPECT_EQ(outcome(document("", ",\"schemaVersion\":2")).substr(0, 31), "duplicate field `schemaVersion`");
}

TEST(PackagedApplicationInventory, NestingIsBoundedInsideSkippedMembers) {
    const std::string prefix = R"({"extra":{"nested":)";
    // Here only the two objects come first, so 126 arrays reach the 128th level; the 19-character
    // prefix plus 126 puts the reported column on the last opening bracket, 145.
    EXPECT_EQ(outcome(prefix + nested_arrays(126) + "}}"),
              "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 126));
    // An unterminated run of 100000 brackets still fails on depth rather than on the early end of
    // input, so the limit is hit before the parser reads on.
    EXPECT_EQ(outcome(R"({"extra":)" + std::string(100000, '[')).substr(0, 24), "recursion limit exceeded");
}

TEST(PackagedApplicationInventory, Refusals) {
    std::string no_icon = kEntry;
    // Removes the whole icon member, including its leading comma, so the rest of the object stays
    // valid JSON.
    no_icon.replace(no_icon.find(",\"icon\""), std::string(",\"icon\":\"Assets\\\\logo.png\"").size(), "");
    EXPECT_EQ(outcome(document(no_icon)).substr(0, 20), "missing field `icon`");

    std::string null_exe = kEntry;
    // 9 is the length of "app.exe" with its quotes; a null where a string is required is refused
    // rather than read as empty.
    null_exe.replace(null_exe.find("\"app.exe\""), 9, "null");
    EXPECT_EQ(outcome(document(null_exe)).substr(0, 40), "invalid type: null, expected a string at");

    std::string string_signed = kEntry;
    string_signed.replace(string_signed.find("false"), 5, "\"True\"");
    EXPECT_EQ(outcome(document(string_signed)).substr(0, 51), "invalid type: string \"True\", expected a boolean at ");

    std::string version = document("");
    version.replace(version.find("\"schemaVersion\":1"), 17, "\"schemaVersion\":1.0");
    EXPECT_EQ(outcome(version).substr(0, 48), "invalid type: floating point `1.0`, expected u32");
    version = document("");
    version.replace(version.find("\"schemaVersion\":1"), 17, "\"schemaVersion\":-1");
    EXPECT_EQ(outcome(version).substr(0, 42), "invalid value: integer `-1`, expected u32 ");

    std::string huge = document("");
    // 18446744073709551615 is the largest 64-bit unsigned value and is accepted for a count; one
    // more no longer fits and is reported as an invalid type.
    huge.replace(huge.find("\"packageCount\":5"), 16, "\"packageCount\":18446744073709551615");
    EXPECT_EQ(outcome(huge), "ok");
    huge.replace(huge.find("18446744073709551615"), 20, "18446744073709551616");
    EXPECT_EQ(outcome(huge).substr(0, 14), "invalid type: ");

    EXPECT_EQ(outcome(document("", ",\"items\":[]")).substr(0, 23), "duplicate field `items`");
    EXPECT_EQ(outcome(document("") + "\nWARNING: done"), "trailing characters at line 2 column 1");
    EXPECT_EQ(outcome("[]"), "invalid type: sequence, expected struct PackagedApplicationInventory at line 1 column 1");
    // The 28 characters before the item's 1 put it at column 29, where an integer stands in place
    // of a record object.
    EXPECT_EQ(outcome(document("1")),
              "invalid type: integer `1`, expected struct PackagedApplicationRecord at line 1 column 29");
}

}  // namespace
}  // namespace sorrelbay::core::applications
