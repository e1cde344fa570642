#pragma once

// The two halves of an apply. The planning admits the operation, checks the request, plans the
// selected rules again and measures those that need it; nothing is touched on disk and every
// failure is an error. The run deletes (or previews), hands the special rules to their cleaners,
// records the history entry and always returns a result.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/cleanup/apply/cleanup_service.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "core/cleanup/apply/execution_progress_state.hpp"
#include "core/cleanup/apply/rule_preflight.hpp"
#include "core/cleanup/rules/scan_plan.hpp"
#include "core/shared/operation_coordinator.hpp"

namespace sorrelbay::core::cleanup {

struct SelectedPlanRule {
    std::uint64_t index = 0;  // position in the scan plan
    std::optional<RulePreflightMeasure> measure;
};

// Filled by the planning, in place, then read by the run. Declared by the caller for the whole
// call: the ticket is released when it goes, after the result is formed.
struct CleanupRunPlan {
    std::optional<OperationTicket> ticket;
    std::string operation_id_text;
    std::uint64_t started_at_ms = 0;
    std::chrono::steady_clock::time_point run_start;
    CleanupExecutionRequest request;
    CleanupServiceInputs inputs;
    SourceSelectionMap selections;
    rules::ScanPlan scan_plan;
    std::vector<SelectedPlanRule> selected_rules;
    std::vector<std::string> special_rule_ids;  // request order
    CleanupExclusions project_artifact_exclusions;
    CleanupExclusions rule_exclusions;  // always empty
    rules::ApplicationInventory application_catalog;
    std::optional<ExecutionProgressState> progress;
    std::uint64_t measured_rule_count = 0;
    std::string plan_id;
    std::string plan_hash;
};

CoreResult<void> plan_cleanup_run(CleanupRunPlan& plan, ExecutionProgressSink& sink,
                                  const util::CancellationCheck& cancelled_before_admission,
                                  const CleanupServiceServices& services);

CleanupExecutionResult run_cleanup_plan(CleanupRunPlan& plan, const CleanupServiceServices& services);

// The registry the services name, else the process registry.
const SpecialCleanerRegistry& service_special_cleaners(const CleanupServiceServices& services);

}  // namespace sorrelbay::core::cleanup
