#pragma once

// The result of an apply (or its dry run) and its progress reports, with their JSON value forms.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/requests/json_fields.hpp"

namespace sorrelbay::core::history {
// The deep-cleanup history record built for the apply; owned by the history store.
struct OperationRecord;
}  // namespace sorrelbay::core::history

namespace sorrelbay::core::cleanup {

enum class ExecutionStage : std::uint8_t { validating, cleaning, finalizing };

std::string_view execution_stage_name(ExecutionStage value) noexcept;

struct RuleProgress {
    std::string rule_id;
    CleanupActionStatus status = CleanupActionStatus::failed;
    std::uint64_t affected_item_count = 0;
    std::uint64_t released_bytes = 0;
};

struct ExecutionProgress {
    ExecutionStage stage = ExecutionStage::validating;
    std::vector<std::string> planned_rule_ids;
    std::optional<std::string> current_rule_id;
    std::optional<std::string> current_item_path;
    std::uint64_t current_rule_affected_item_count = 0;
    std::uint64_t current_rule_released_bytes = 0;
    std::vector<RuleProgress> completed_rule_results;
    std::uint64_t validated_rule_count = 0;
    std::uint64_t completed_rule_count = 0;
    std::uint64_t total_rule_count = 0;
    std::uint64_t checked_item_count = 0;
    std::uint64_t checked_bytes = 0;
    // Finished rules' totals plus the current rule's, added with saturation.
    std::uint64_t affected_item_count = 0;
    std::uint64_t released_bytes = 0;
    std::uint64_t elapsed_ms = 0;
};

struct CleanupExecutionResult {
    std::string plan_id;
    std::string plan_hash;
    std::uint64_t expected_bytes = 0;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
    std::uint64_t failed_item_count = 0;
    bool dry_run = false;
    std::vector<CleanupActionResult> actions;
    // Always set by the cleanup service, also when storing it failed.
    std::shared_ptr<const history::OperationRecord> record;
    bool history_saved = false;
};

// The four totals of an execution result: sums over the actions, saturating.
struct ExecutionTotals {
    std::uint64_t expected_bytes = 0;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
    std::uint64_t failed_item_count = 0;
};

ExecutionTotals sum_action_totals(const std::vector<CleanupActionResult>& actions) noexcept;

// Sets the four totals of the result from its actions.
void apply_action_totals(CleanupExecutionResult& result) noexcept;

// ---- JSON value forms ----

// The value form of the history record comes from the history store's serializer.
using OperationRecordSerializer = std::function<JsonResult<nlohmann::json>(const history::OperationRecord&)>;

JsonResult<nlohmann::json> serialize_execution_result(const CleanupExecutionResult& result,
                                                      const OperationRecordSerializer& serialize_record);
JsonResult<nlohmann::json> serialize_execution_progress(const ExecutionProgress& progress);
JsonResult<nlohmann::json> serialize_rule_progress(const RuleProgress& progress);
JsonResult<nlohmann::json> serialize_execution_stage(ExecutionStage value);
JsonResult<nlohmann::json> serialize_rule_progress_list(const std::vector<RuleProgress>& entries);

JsonFieldResult serialize_execution_stage_field(nlohmann::json& object, std::string_view key, ExecutionStage value);
JsonFieldResult serialize_rule_progress_list_field(nlohmann::json& object, std::string_view key,
                                                   const std::vector<RuleProgress>& entries);
// A missing record is written as null.
JsonFieldResult serialize_operation_record_field(nlohmann::json& object, std::string_view key,
                                                 const history::OperationRecord* record,
                                                 const OperationRecordSerializer& serialize_record);

}  // namespace sorrelbay::core::cleanup
