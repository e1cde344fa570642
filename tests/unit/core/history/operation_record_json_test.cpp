/*
 * Checks the JSON form of operation records. A deep-cleanup record built here and every record in
 * the fixture history are turned into JSON values, printed, read back and compared with the source
 * record. The JSON value is also checked for its member order, its explicit nulls and its nested
 * details text. It is also checked to appear unchanged inside a serialized cleanup execution
 * result.
 */
#include "core/history/operation_record_json.hpp"

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/history/deep_cleanup_record.hpp"
#include "core/history/history_decoding.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::history {
namespace {

// Reads the fixture history. If decoding fails, EXPECT_TRUE reports it, but an empty document is
// still returned, so the round-trip test keeps running on the one record it adds itself.
HistoryDocument fixture_document() {
    auto decoded = parse_history_document_json(
        test::read_file(std::filesystem::path(SORRELBAY_TEST_FIXTURES) / "history/history.json"));
    EXPECT_TRUE(decoded.has_value());
    return decoded ? *decoded : HistoryDocument{};
}

// Builds a non-dry-run deep-cleanup record with id op-1, start 1000 and finish 2000. Its single
// action is partial, with 10 bytes released, one failed item and app.exe still running.
OperationRecord apply_record() {
    DeepCleanupOperationDetails d;
    CleanupActionResult action;
    action.rule_id = "windows.temp-files";
    action.status = CleanupActionStatus::partial;
    action.reason_code = CleanupReasonCode::runningProcesses;
    action.released_bytes = 10;
    action.failed_item_count = 1;
    action.running_processes = {"app.exe"};
    d.cleanup = CleanupOperationDetails{{"windows.temp-files"}, 20, {action}};
    return build_deep_cleanup_record("op-1", 1000, 2000, false, d);
}

TEST(OperationRecordJson, MembersPrintInKeyOrderWithNullsPresent) {
    OperationRecord record = apply_record();
    // Clearing releasedBytes checks that an absent optional is printed as a JSON null member
    // instead of being dropped.
    record.releasedBytes = std::nullopt;
    auto value = operation_record_to_json_value(record);
    ASSERT_TRUE(value.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, member] : value->items()) keys.push_back(key);
    // The expected keys are in alphabetical order, and releasedBytes is listed even though it
    // holds no value.
    EXPECT_EQ(keys, (std::vector<std::string>{"affectedItemCount", "category", "details", "dryRun", "expectedBytes",
                                              "failedItemCount", "finishedAtMs", "operationId", "outcome",
                                              "releasedBytes", "releasedBytesIsEstimate", "schemaVersion",
                                              "selectedItemCount", "startedAtMs"}));
    EXPECT_TRUE((*value)["releasedBytes"].is_null());
    // Nested objects are key-sorted too. Fields the action never set are still printed with their
    // defaults: actionKind delete, zero affected items and zero expected bytes, plus a null
    // applicationLeftovers.
    EXPECT_EQ(cleanup::dump_json_value((*value)["details"]),
              R"({"payload":{"applicationLeftovers":null,"cleanup":{"actions":[{"actionKind":"delete",)"
              R"("affectedItemCount":0,"bytesExpected":0,"failedItemCount":1,"reasonCode":"runningProcesses",)"
              R"("releasedBytes":10,"ruleId":"windows.temp-files","runningProcesses":["app.exe"],)"
              R"("status":"partial"}],"expectedBytes":20,"selectedRuleIds":["windows.temp-files"]}},)"
              R"("type":"deepCleanup"})");
    // With one partial action and one failed item, the built record is expected to report
    // completedWithWarnings.
    EXPECT_EQ((*value)["outcome"], "completedWithWarnings");
}

TEST(OperationRecordJson, PrintedValueDecodesToAnEqualRecordForEveryCategory) {
    HistoryDocument document = fixture_document();
    document.records.push_back(apply_record());
    for (const OperationRecord& record : document.records) {
        auto value = operation_record_to_json_value(record);
        ASSERT_TRUE(value.has_value());
        // Printing with an indent of 2 checks that the reader accepts pretty-printed whitespace,
        // not only compact text.
        const std::string text = cleanup::dump_json_value(*value, 2);
        util::json::JsonReader reader(text);
        auto decoded = decode_operation_record_json(reader);
        // On a decode failure the error text is streamed so the reason shows in the test output.
        ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
        // Streaming operationId names the fixture record that failed to round-trip.
        EXPECT_EQ(*decoded, record) << record.operationId;
    }
}

TEST(OperationRecordJson, ExecutionResultShowsTheRecordAlsoWhenSavingFailed) {
    cleanup::CleanupExecutionResult result;
    result.dry_run = false;
    result.record = std::make_shared<const OperationRecord>(apply_record());
    // history_saved is false, yet the serialized result must still carry the full record next to
    // historySaved false.
    result.history_saved = false;
    auto value = cleanup::serialize_execution_result(result, operation_record_serializer());
    ASSERT_TRUE(value.has_value());
    EXPECT_FALSE((*value)["historySaved"].get<bool>());
    auto record = operation_record_to_json_value(*result.record);
    ASSERT_TRUE(record.has_value());
    // The embedded record must equal the standalone record JSON member for member.
    EXPECT_EQ((*value)["record"], *record);
    EXPECT_EQ((*value)["record"]["operationId"], "op-1");
}

}  // namespace
}  // namespace sorrelbay::core::history
