/*
 * Checks the cleanup action result contract: how CleanupActionResult is written to JSON, how
 * counted_cleanup_result turns counters into a status and reason, how previewed_cleanup_result
 * fills a preview result, and which text each enum value maps to. The JSON checks compare whole
 * dumped strings, so they fix key order (sorted by bytes), defaults and null for an absent reason
 * all at once. The enum checks cast consecutive integers from 0, tying each wire name to its
 * enumerator position.
 */
#include "core/cleanup/contract/action_result.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace sorrelbay::core::cleanup {
namespace {

// The full dump pins every field left at its default: counters start at 0, runningProcesses is an
// empty array, and a missing reason is written as null rather than left out.
TEST(ActionResultJson, ValueFormInByteOrderWithNullReason) {
    CleanupActionResult result;
    result.rule_id = "dev.npm-cache";
    result.action_kind = CleanupActionKind::delete_;
    result.status = CleanupActionStatus::previewed;
    result.bytes_expected = 100;
    auto value = serialize_cleanup_action_result_value(result);
    ASSERT_TRUE(value);
    EXPECT_EQ(dump_json_value(*value),
              R"({"actionKind":"delete","affectedItemCount":0,"bytesExpected":100,"failedItemCount":0,)"
              R"("reasonCode":null,"releasedBytes":0,"ruleId":"dev.npm-cache","runningProcesses":[],)"
              R"("status":"previewed"})");

    // Reuses the same object so that only the changed fields are checked: the optional reason, the
    // process list and the status each change the serialized value.
    result.status = CleanupActionStatus::blocked;
    result.reason_code = CleanupReasonCode::runningProcesses;
    result.running_processes = {"chrome.exe"};
    result.failed_item_count = 1;
    value = serialize_cleanup_action_result_value(result);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["reasonCode"], "runningProcesses");
    EXPECT_EQ((*value)["runningProcesses"], nlohmann::json::array({"chrome.exe"}));
    EXPECT_EQ((*value)["status"], "blocked");
}

TEST(CleanerResults, CountersDecideTheStatusAndReason) {
    using S = CleanupActionStatus;
    using R = CleanupReasonCode;
    // Each case gives the counter inputs and the status and reason the result must derive from
    // them; all other fields must pass through unchanged.
    struct Case {
        bool cancelled;
        std::uint64_t affected;
        std::uint64_t failed;
        S status;
        std::optional<R> reason;
    };
    // No failures gives completed with no reason, even at zero items. Failures with some affected
    // items give partial, and with none give failed, both with itemsSkipped. Cancellation sets
    // reason cancelled: partial when items were touched, blocked when none were, e.g. cancelled
    // with 0 affected and 0 failed is blocked.
    const Case cases[] = {
        {false, 2, 0, S::completed, std::nullopt}, {false, 0, 0, S::completed, std::nullopt},
        {false, 1, 1, S::partial, R::itemsSkipped}, {false, 0, 1, S::failed, R::itemsSkipped},
        {true, 1, 1, S::partial, R::cancelled},     {true, 0, 0, S::blocked, R::cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cancelled << " " << c.affected << " " << c.failed);
        CleanupCounters counters;
        counters.bytes_expected = 30;
        // Released bytes scale with the affected count (2 affected gives 20), so the check below
        // shows the value is copied, not recomputed.
        counters.released_bytes = 10 * c.affected;
        counters.affected_items = c.affected;
        counters.failed_items = c.failed;
        counters.cancelled = c.cancelled;
        const CleanupActionResult result = counted_cleanup_result("x.rule", CleanupActionKind::command, counters);
        EXPECT_EQ(result.rule_id, "x.rule");
        EXPECT_EQ(result.action_kind, CleanupActionKind::command);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason_code, c.reason);
        EXPECT_EQ(result.bytes_expected, 30u);
        EXPECT_EQ(result.released_bytes, 10 * c.affected);
        EXPECT_EQ(result.affected_item_count, c.affected);
        EXPECT_EQ(result.failed_item_count, c.failed);
    }

    // A preview keeps the expected bytes and item count and reports nothing released or failed;
    // the sum below checks both zeros in one assertion.
    CleanupActionResult previewed = previewed_cleanup_result("x.rule", CleanupActionKind::delete_, 40, 3);
    EXPECT_EQ(previewed.status, S::previewed);
    EXPECT_EQ(previewed.reason_code, std::nullopt);
    EXPECT_EQ(previewed.bytes_expected, 40u);
    EXPECT_EQ(previewed.affected_item_count, 3u);
    EXPECT_EQ(previewed.released_bytes + previewed.failed_item_count, 0u);
}

// Because each loop index is cast to the enum, reordering enumerators breaks these checks; the
// names are bound to value order.
TEST(ActionResultEnums, NamesAreWrittenInValueOrder) {
    const std::vector<std::string> kinds = {"delete", "command", "optimize"};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(cleanup_action_kind_name(static_cast<CleanupActionKind>(i)), kinds[i]);
    }
    const std::vector<std::string> statuses = {"blocked", "previewed", "completed", "partial", "failed"};
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(cleanup_action_status_name(static_cast<CleanupActionStatus>(i)), statuses[i]);
    }
    const std::vector<std::string> reasons = {"cancelled",       "runningProcesses", "itemsSkipped",
                                              "requiredToolUnavailable", "preflightFailed", "executionFailed",
                                              "verificationFailed", "cleanerUnavailable"};
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        // serialize_reason_code_value returns a result that can fail, so success is asserted
        // before the string is compared.
        auto value = serialize_reason_code_value(static_cast<CleanupReasonCode>(i));
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, reasons[i]);
    }
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
