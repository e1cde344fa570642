/*
 * Checks how an apply's outcome is totalled and written as JSON. apply_action_totals sums the
 * actions' expected bytes, released bytes, affected items and failed items, saturating at the
 * largest uint64. serialize_execution_result writes these totals with the plan fields and passes
 * the attached record to a serializer the caller supplies. The progress and stage serializers are
 * checked on their exact text, with object keys in byte order and absent values written as null.
 */
#include "core/cleanup/apply/execution_result.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/saturating.hpp"
#include "core/history/deep_cleanup_record.hpp"
#include "core/history/operation_record.hpp"

namespace sorrelbay::core::cleanup {
namespace {

// A real record, and a serializer that shows which record it was given.
std::shared_ptr<const history::OperationRecord> sample_record(std::string operation_id) {
    // A record built the real way; only its operation id is read below.
    return std::make_shared<const history::OperationRecord>(
        history::build_deep_cleanup_record(std::move(operation_id), 1000, 2000, true, {}));
}

// Writing only the operation id shows which record the result serializer passed in.
JsonResult<nlohmann::json> operation_id_serializer(const history::OperationRecord& record) {
    return nlohmann::json{{"operationId", record.operationId}};
}

CleanupActionResult action(std::string id, std::uint64_t expected, std::uint64_t released, std::uint64_t affected,
                           std::uint64_t failed) {
    CleanupActionResult a;
    a.rule_id = std::move(id);
    a.status = CleanupActionStatus::completed;
    a.bytes_expected = expected;
    a.released_bytes = released;
    a.affected_item_count = affected;
    a.failed_item_count = failed;
    return a;
}

TEST(ExecutionResultJson, DryRunWithoutActions) {
    CleanupExecutionResult result;
    result.plan_id = "plan-1700000000000";
    result.plan_hash = std::string(64, 'a');
    result.dry_run = true;
    result.record = sample_record("deep-cleanup-1700000000000");
    // With no actions, every total is zero.
    apply_action_totals(result);
    auto value = serialize_execution_result(result, operation_id_serializer);
    ASSERT_TRUE(value);
    // Keys come out sorted; historySaved is false because it was never set.
    EXPECT_EQ(dump_json_value(*value),
              R"({"actions":[],"affectedItemCount":0,"dryRun":true,"expectedBytes":0,"failedItemCount":0,)"
              R"("historySaved":false,"planHash":")" +
                  std::string(64, 'a') +
                  R"(","planId":"plan-1700000000000","record":{"operationId":"deep-cleanup-1700000000000"},)"
                  R"("releasedBytes":0})");
}

TEST(ExecutionResultJson, TotalsAreSaturatingSumsOfTheActions) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    CleanupExecutionResult result;
    // Worked totals: expected 10+5=15, released 4+1=5, affected 2+3=5, failed 1+0=1.
    result.actions = {action("a", 10, 4, 2, 1), action("b", 5, 1, 3, 0)};
    apply_action_totals(result);
    EXPECT_EQ(result.expected_bytes, 15u);
    EXPECT_EQ(result.released_bytes, 5u);
    EXPECT_EQ(result.affected_item_count, 5u);
    EXPECT_EQ(result.failed_item_count, 1u);

    // Each column overflows: max plus anything stays max, and max-1 plus 3 stops at max.
    result.actions = {action("a", max, max, max - 1, max), action("b", 1, 2, 3, 4)};
    apply_action_totals(result);
    EXPECT_EQ(result.expected_bytes, max);
    EXPECT_EQ(result.released_bytes, max);
    EXPECT_EQ(result.affected_item_count, max);
    EXPECT_EQ(result.failed_item_count, max);
    result.history_saved = false;
    result.record = sample_record("op-2");
    auto value = serialize_execution_result(result, operation_id_serializer);
    ASSERT_TRUE(value);
    // The saturated total is written unchanged as the largest uint64.
    EXPECT_EQ((*value)["releasedBytes"], max);
    EXPECT_EQ((*value)["actions"].size(), 2u);
    EXPECT_EQ((*value)["record"], (nlohmann::json{{"operationId", "op-2"}}));
}

TEST(ExecutionProgressJson, NoCurrentRuleWritesNullsAndKeysInByteOrder) {
    ExecutionProgress progress;
    progress.stage = ExecutionStage::cleaning;
    progress.planned_rule_ids = {"dev.npm-cache", "temp.user"};
    progress.completed_rule_results = {{"dev.npm-cache", CleanupActionStatus::blocked, 0, 0}};
    progress.total_rule_count = 2;
    progress.completed_rule_count = 1;
    auto value = serialize_execution_progress(progress);
    ASSERT_TRUE(value);
    // With no current rule, both currentRuleId and currentItemPath are written as null.
    EXPECT_EQ(dump_json_value(*value),
              R"({"affectedItemCount":0,"checkedBytes":0,"checkedItemCount":0,"completedRuleCount":1,)"
              R"("completedRuleResults":[{"affectedItemCount":0,"releasedBytes":0,"ruleId":"dev.npm-cache",)"
              R"("status":"blocked"}],"currentItemPath":null,"currentRuleAffectedItemCount":0,)"
              R"("currentRuleId":null,"currentRuleReleasedBytes":0,"elapsedMs":0,)"
              R"("plannedRuleIds":["dev.npm-cache","temp.user"],"releasedBytes":0,"stage":"cleaning",)"
              R"("totalRuleCount":2,"validatedRuleCount":0})");
}

TEST(ExecutionProgressJson, StagesAreTexts) {
    const char* names[] = {"\"validating\"", "\"cleaning\"", "\"finalizing\""};
    for (std::size_t i = 0; i < 3; ++i) {
        // The index cast assumes the stages are declared in the order validating, cleaning,
        // finalizing.
        auto value = serialize_execution_stage(static_cast<ExecutionStage>(i));
        ASSERT_TRUE(value);
        EXPECT_EQ(dump_json_value(*value), names[i]);
    }
}

TEST(Saturating, AddStopsAtTheLargestValue) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // max-2 plus 1 fits exactly; plus 3 would pass max by one, so the result stops at max.
    EXPECT_EQ(util::saturating_add(max - 2, 1), max - 1);
    EXPECT_EQ(util::saturating_add(max - 2, 3), max);
    EXPECT_EQ(util::saturating_add(max, max), max);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
