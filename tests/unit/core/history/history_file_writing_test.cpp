/*
 * Checks the history writer byte for byte: the pretty layout with two-space indentation, explicit
 * nulls for absent values, members in declaration order, string escaping, and failure of the whole
 * document on text that is not UTF-8. The fixture round trip decodes a stored file and writes it
 * again, so any change in layout shows up as a byte difference. write_document and write_record
 * report a failed serialisation through EXPECT and return an empty string, so later comparisons
 * fail as well.
 */
#include "core/history/history_file_writing.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/history/history_decoding.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::history {
namespace {

// The same fixture file the store tests seed from; SORRELBAY_TEST_FIXTURES is the fixtures
// directory given to the build.
std::string fixture_text() {
    return test::read_file(std::filesystem::path(SORRELBAY_TEST_FIXTURES) / "history/history.json");
}

std::string write_document(const HistoryDocument& document) {
    auto bytes = serialize_history_document(document);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().text());
    return bytes ? *bytes : std::string();
}

OperationRecord deep_record(DeepCleanupOperationDetails details) {
    OperationRecord record;
    record.operationId = "op";
    record.details = make_deep_cleanup_details(std::move(details));
    return record;
}

// The text of one record written alone, at the top level.
std::string write_record(const OperationRecord& record) {
    PrettyJsonWriter writer;
    EXPECT_TRUE(serialize_operation_record(writer, record).has_value());
    return std::move(writer).take();
}

TEST(HistoryFileWriting, EmptyDocumentIsFourLinesWithoutTrailingNewline) {
    const std::string text = write_document(HistoryDocument{});
    // No newline after the closing brace: 2 bytes for the first line, 22 for schemaVersion, 16 for
    // records and 1 for the brace make the 41 checked next.
    EXPECT_EQ(text, "{\n  \"schemaVersion\": 3,\n  \"records\": []\n}");
    EXPECT_EQ(text.size(), 41U);
}

// Decoding then writing must reproduce the fixture exactly, so every one of its 7 records has to
// be read without loss.
TEST(HistoryFileWriting, FixtureDecodedAndWrittenAgainGivesTheSameBytes) {
    const std::string original = fixture_text();
    auto decoded = parse_history_document_json(original);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    ASSERT_EQ(decoded->records.size(), 7U);
    EXPECT_EQ(write_document(*decoded), original);
}

// An absent optional is written as null rather than left out, while an empty list is written as []
// on one line; the searched newlines and indentation also show where each member sits.
TEST(HistoryFileWriting, AbsentValuesAreExplicitNulls) {
    OperationRecord record = deep_record(DeepCleanupOperationDetails{CleanupOperationDetails{}, std::nullopt});
    record.releasedBytes = std::nullopt;
    const std::string text = write_record(record);
    EXPECT_NE(text.find("\n  \"releasedBytes\": null,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n      \"applicationLeftovers\": null\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"selectedRuleIds\": [],"), std::string::npos) << text;
    EXPECT_NE(text.find("\"actions\": []\n"), std::string::npos) << text;
}

// The record carries its own schemaVersion, 2 here, separate from the document's 3. The largest
// uint64 is written as all its decimal digits, and a non-empty list puts one element on each line.
TEST(HistoryFileWriting, MembersKeepDeclarationOrderAndTheRecordLayout) {
    OperationRecord record = deep_record(DeepCleanupOperationDetails{
        CleanupOperationDetails{{"a.rule", "b.rule"}, 7, {}}, std::nullopt});
    record.releasedBytes = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(write_record(record),
              "{\n"
              "  \"schemaVersion\": 2,\n"
              "  \"operationId\": \"op\",\n"
              "  \"category\": \"deepCleanup\",\n"
              "  \"startedAtMs\": 0,\n"
              "  \"finishedAtMs\": 0,\n"
              "  \"outcome\": \"completed\",\n"
              "  \"dryRun\": false,\n"
              "  \"selectedItemCount\": 0,\n"
              "  \"affectedItemCount\": 0,\n"
              "  \"expectedBytes\": 0,\n"
              "  \"releasedBytes\": 18446744073709551615,\n"
              "  \"releasedBytesIsEstimate\": false,\n"
              "  \"failedItemCount\": 0,\n"
              "  \"details\": {\n"
              "    \"type\": \"deepCleanup\",\n"
              "    \"payload\": {\n"
              "      \"cleanup\": {\n"
              "        \"selectedRuleIds\": [\n"
              "          \"a.rule\",\n"
              "          \"b.rule\"\n"
              "        ],\n"
              "        \"expectedBytes\": 7,\n"
              "        \"actions\": []\n"
              "      },\n"
              "      \"applicationLeftovers\": null\n"
              "    }\n"
              "  }\n"
              "}");
}

TEST(HistoryFileWriting, StringEscapes) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"a\"b\\c\td\x1F", R"("a\"b\\c\td\u001f")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x0B\x1B", R"("\u0001\u000b\u001b")"},
        {"caf\xC3\xA9 a/b \x7F", "\"caf\xC3\xA9 a/b \x7F\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        std::string out;
        write_json_escaped_string(out, c.text);
        EXPECT_EQ(out, c.written);
    }
}

// One invalid byte in any record's text fails serialize_history_document as a whole, so no partial
// document is produced.
TEST(HistoryFileWriting, TextThatIsNotUtf8FailsTheWholeDocument) {
    HistoryDocument document;
    document.records.push_back(deep_record({}));
    document.records[0].operationId = "bad\xFF";
    auto bytes = serialize_history_document(document);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().text(), "text is not valid UTF-8");
}

TEST(HistoryFileWriting, EveryEnumerationNameDecodesToItsValue) {
    // Every privacy kind and optimisation failure reason, written and decoded again.
    PrivacyCleanupOperationDetails privacy;
    privacy.planId = "p";
    // One item for each PrivacyItemKind, with the index also used as the third field so every item
    // differs.
    for (std::size_t i = 0; i < HistoryEnum<PrivacyItemKind>::names.size(); ++i) {
        privacy.items.push_back({"s", static_cast<PrivacyItemKind>(i), i, PrivacyItemStatus::Cleared, std::nullopt});
    }
    SystemOptimizationOperationDetails optimization;
    for (std::size_t i = 0; i < HistoryEnum<OptimizationFailureReason>::names.size(); ++i) {
        optimization.items.push_back({"setting-" + std::to_string(i), ChangeItemStatus::Failed,
                                      static_cast<OptimizationFailureReason>(i), std::nullopt});
    }
    HistoryDocument document;
    OperationRecord first;
    first.category = OperationCategory::PrivacyCleanup;
    first.details = make_operation_details<OperationCategory::PrivacyCleanup>(privacy);
    OperationRecord second;
    second.category = OperationCategory::SystemOptimization;
    second.details = make_operation_details<OperationCategory::SystemOptimization>(optimization);
    document.records = {first, second};

    const std::string text = write_document(document);
    // The alias is accepted on reading but must never be written, even with every reason present.
    EXPECT_EQ(text.find("moveToTrashFailed"), std::string::npos);
    auto decoded = parse_history_document_json(text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    // Decoding what was written must give back an equal document, so every written name maps back
    // to its value.
    EXPECT_EQ(*decoded, document);
}

}  // namespace
}  // namespace sorrelbay::core::history
