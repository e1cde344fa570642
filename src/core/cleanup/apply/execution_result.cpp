/*
 * Names the execution stages, sums action results into a result's four totals, and builds the JSON
 * objects for progress, per-rule progress and the execution result. Each serializer inserts its
 * fields in a fixed order under camelCase keys and returns the first field error it meets, so a
 * failed call never yields a partial object. The history record is serialized by a serializer the
 * caller supplies, which keeps this code independent of the history store's format.
 */
#include "core/cleanup/apply/execution_result.hpp"

#include <array>

#include "core/cleanup/requests/json_list.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Indexed by the enum's underlying value, so the order must match the `ExecutionStage`
// declaration: validating is 0, cleaning is 1, finalizing is 2.
constexpr std::array<std::string_view, 3> kStageNames = {"validating", "cleaning", "finalizing"};

}  // namespace

std::string_view execution_stage_name(ExecutionStage value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    // A value outside the enumerators, such as one cast from 3, gives an empty view instead of
    // reading past the array. Its JSON form is then an empty string.
    return index < kStageNames.size() ? kStageNames[index] : std::string_view();
}

ExecutionTotals sum_action_totals(const std::vector<CleanupActionResult>& actions) noexcept {
    ExecutionTotals totals;
    for (const CleanupActionResult& action : actions) {
        // Each sum saturates at the largest `uint64_t` instead of wrapping, so adding 5 to max
        // minus 1 gives max.
        util::saturating_accumulate(totals.expected_bytes, action.bytes_expected);
        util::saturating_accumulate(totals.released_bytes, action.released_bytes);
        util::saturating_accumulate(totals.affected_item_count, action.affected_item_count);
        util::saturating_accumulate(totals.failed_item_count, action.failed_item_count);
    }
    return totals;
}

// Overwrites only the four totals and leaves the other fields untouched. It must be called after
// `result.actions` is final, or the totals go stale.
void apply_action_totals(CleanupExecutionResult& result) noexcept {
    const ExecutionTotals totals = sum_action_totals(result.actions);
    result.expected_bytes = totals.expected_bytes;
    result.released_bytes = totals.released_bytes;
    result.affected_item_count = totals.affected_item_count;
    result.failed_item_count = totals.failed_item_count;
}

JsonResult<nlohmann::json> serialize_execution_stage(ExecutionStage value) {
    // Building this value cannot fail here; it is wrapped in `JsonResult` only to fit
    // `insert_json_member`.
    return nlohmann::json(std::string(execution_stage_name(value)));
}

JsonFieldResult serialize_execution_stage_field(nlohmann::json& object, std::string_view key, ExecutionStage value) {
    return insert_json_member(object, key, serialize_execution_stage(value));
}

JsonResult<nlohmann::json> serialize_rule_progress(const RuleProgress& progress) {
    nlohmann::json object = nlohmann::json::object();
    JsonFieldResult r;
    // The fields are written as ruleId, status, affectedItemCount and releasedBytes. Each
    // insertion's error ends the call at once.
    if (!(r = serialize_string_field(object, "ruleId", progress.rule_id))) return Unexpected(r.error());
    if (!(r = serialize_cleanup_status_field(object, "status", progress.status))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "affectedItemCount", progress.affected_item_count))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "releasedBytes", progress.released_bytes))) return Unexpected(r.error());
    return object;
}

JsonResult<nlohmann::json> serialize_rule_progress_list(const std::vector<RuleProgress>& entries) {
    // Every entry goes through `serialize_rule_progress`.
    return serialize_json_list(entries, serialize_rule_progress);
}

JsonFieldResult serialize_rule_progress_list_field(nlohmann::json& object, std::string_view key,
                                                   const std::vector<RuleProgress>& entries) {
    return insert_json_member(object, key, serialize_rule_progress_list(entries));
}

JsonFieldResult serialize_operation_record_field(nlohmann::json& object, std::string_view key,
                                                 const history::OperationRecord* record,
                                                 const OperationRecordSerializer& serialize_record) {
    // A missing record and an empty serializer both produce null. This lets a result be serialized
    // without the history store's serializer.
    if (!record || !serialize_record) return insert_json_member(object, key, nlohmann::json(nullptr));
    // The serializer's outcome, success or error, is handed straight to `insert_json_member`.
    return insert_json_member(object, key, serialize_record(*record));
}

// Writes one key per `ExecutionProgress` field. The two optional strings go through the
// optional-string writer, so an absent current rule or item path is handled by that writer.
JsonResult<nlohmann::json> serialize_execution_progress(const ExecutionProgress& p) {
    nlohmann::json object = nlohmann::json::object();
    JsonFieldResult r;
    if (!(r = serialize_execution_stage_field(object, "stage", p.stage))) return Unexpected(r.error());
    if (!(r = serialize_string_list_field(object, "plannedRuleIds", p.planned_rule_ids))) return Unexpected(r.error());
    if (!(r = serialize_optional_string_field(object, "currentRuleId", p.current_rule_id))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_optional_string_field(object, "currentItemPath", p.current_item_path))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "currentRuleAffectedItemCount", p.current_rule_affected_item_count))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "currentRuleReleasedBytes", p.current_rule_released_bytes))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_rule_progress_list_field(object, "completedRuleResults", p.completed_rule_results))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "validatedRuleCount", p.validated_rule_count))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "completedRuleCount", p.completed_rule_count))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "totalRuleCount", p.total_rule_count))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "checkedItemCount", p.checked_item_count))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "checkedBytes", p.checked_bytes))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "affectedItemCount", p.affected_item_count))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "releasedBytes", p.released_bytes))) return Unexpected(r.error());
    // The elapsed time is the value measured when the snapshot was taken, not when it is
    // serialized.
    if (!(r = serialize_u64_field(object, "elapsedMs", p.elapsed_ms))) return Unexpected(r.error());
    return object;
}

// The key order follows the struct. The record is passed as a raw pointer taken from the shared
// pointer, and is null when the result carries none.
JsonResult<nlohmann::json> serialize_execution_result(const CleanupExecutionResult& result,
                                                      const OperationRecordSerializer& serialize_record) {
    nlohmann::json object = nlohmann::json::object();
    JsonFieldResult r;
    if (!(r = serialize_string_field(object, "planId", result.plan_id))) return Unexpected(r.error());
    if (!(r = serialize_string_field(object, "planHash", result.plan_hash))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "expectedBytes", result.expected_bytes))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "releasedBytes", result.released_bytes))) return Unexpected(r.error());
    if (!(r = serialize_u64_field(object, "affectedItemCount", result.affected_item_count))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_u64_field(object, "failedItemCount", result.failed_item_count))) return Unexpected(r.error());
    if (!(r = serialize_bool_field(object, "dryRun", result.dry_run))) return Unexpected(r.error());
    if (!(r = serialize_cleanup_action_result_list_field(object, "actions", result.actions))) {
        return Unexpected(r.error());
    }
    if (!(r = serialize_operation_record_field(object, "record", result.record.get(), serialize_record))) {
        return Unexpected(r.error());
    }
    // `historySaved` is written separately from the record, so a record can appear while this flag
    // is false.
    if (!(r = serialize_bool_field(object, "historySaved", result.history_saved))) return Unexpected(r.error());
    return object;
}

}  // namespace sorrelbay::core::cleanup
