#pragma once

// The core's entry point for an apply (and its dry run): one `cleanup` operation that checks the
// request, plans the selected rules again against a fresh inventory, runs them one after another
// and the special cleaners after them, and records the outcome in the history.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/contract/special_cleaner_registry.hpp"
#include "core/cleanup/rules/custom_rule.hpp"
#include "core/cleanup/apply/execution_progress_sink.hpp"
#include "core/cleanup/apply/execution_result.hpp"
#include "core/cleanup/apply/process_guard.hpp"
#include "core/cleanup/requests/recorded_directories.hpp"
#include "core/cleanup/rules/applicability.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "core/shared/core_error.hpp"
#include "base/cancellation.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr const char* kCleanupServiceLogTarget = "sorrelbay_core::cleanup::service";

struct CleanupExecutionRequest {
    // In the caller's order; non-empty, no duplicates (exact bytes).
    std::vector<std::string> selected_rule_ids;
    std::vector<std::string> project_roots;
    std::vector<SourceSelection> source_selections;
    bool dry_run = false;
};

// Runs on the caller's thread and returns when the apply is finished. `cancelled_before_admission`
// is the caller's own interrupt flag: an interrupt that arrived before the operation was admitted
// (when the coordinator had nothing to cancel yet) cancels the operation as soon as it is admitted,
// before anything is deleted.
CoreResult<CleanupExecutionResult> execute_cleanup(CleanupExecutionRequest request, ExecutionProgressSink& progress,
                                                   const util::CancellationCheck& cancelled_before_admission = {});

// The inputs that the command line fixes and other callers may choose.
struct CleanupServiceInputs {
    // Names the apply in the history; the command line uses "deep-cleanup-<unix ms>".
    std::string operation_id_text;
    bool include_standard_rules = true;
    std::vector<CustomCleanupRule> custom_rules;
    // Reach only the project-artifact cleaner.
    std::vector<std::string> excluded_paths;
    // Directories a scan found empty, per rule.
    RecordedDirectoryMap recorded_directories;
};

// What the apply asks of the machine; tests substitute their own.
struct CleanupServiceServices {
    std::function<rules::ApplicationInventory()> capture_application_catalog;
    // For applicability, for rules that need their application closed, and for their guard.
    RunningProcessCapture capture_process_index;
    // The process registry when none.
    const SpecialCleanerRegistry* special_cleaners = nullptr;
    std::function<bool(std::string_view rule_id)> is_project_artifact_rule;
    std::function<std::uint64_t()> now_unix_ms;
    MonotonicClock clock;
};

CleanupServiceServices default_cleanup_service_services();

CoreResult<CleanupExecutionResult> execute_cleanup(CleanupExecutionRequest request, CleanupServiceInputs inputs,
                                                   ExecutionProgressSink& progress,
                                                   const util::CancellationCheck& cancelled_before_admission,
                                                   const CleanupServiceServices& services);

}  // namespace sorrelbay::core::cleanup
