#pragma once

// The core's entry point for an apply (and its dry run): one `cleanup` operation that checks the
// request, plans the selected rules again against a fresh inventory, runs them one after another
// and the special cleaners after them, and records the outcome in the history.

#include <string>
#include <vector>

#include "core/cleanup/execution_progress_sink.hpp"
#include "core/cleanup/execution_result.hpp"
#include "core/cleanup/source_selection.hpp"
#include "core/shared/core_error.hpp"
#include "core/util/cancellation.hpp"

namespace sorrelbay::core::cleanup {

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

}  // namespace sorrelbay::core::cleanup
