#pragma once

// One declarative or custom rule carried out in an apply: blocked when a process it needs stopped
// runs, previewed in a dry run, otherwise each root checked again and deleted whole or entry by
// entry through the guarded deletion, the process guard polled before every step. Never fails:
// every problem becomes a counted failure, a status or a reason.

#include <cstdint>
#include <optional>
#include <string>

#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "core/cleanup/apply/guarded_entry_deletion.hpp"
#include "core/cleanup/apply/process_guard.hpp"
#include "core/cleanup/requests/recorded_directories.hpp"
#include "core/cleanup/rules/applicability.hpp"
#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/rules/scan_plan.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "base/cancellation.hpp"

namespace sorrelbay::core::cleanup {

struct RuleExecutionContext {
    const rules::ScanPlan* plan = nullptr;
    // The running processes the service captured for this rule.
    rules::RunningProcessIndex running_processes;
    // The operation's cancel flag.
    util::CancellationCheck operation_cancelled;
    const SourceFilter* selection = nullptr;
    const RecordedDirectories* recorded_directories = nullptr;
    bool dry_run = false;
    // Seams for the guard's later captures and clock; the system's when empty.
    RunningProcessCapture capture_processes;
    MonotonicClock clock;
    // The file system deletion goes through; the system's when none.
    platform::DeletionFileSystem* file_system = nullptr;
};

CleanupActionResult execute_cleanup_rule(const rules::CompiledCleanupRule& rule, std::uint64_t rule_index,
                                         std::optional<std::uint64_t> expected_bytes,
                                         const RuleExecutionContext& context, const CleanupExclusions& exclusions,
                                         const ItemProgressCallback& item_progress);

CleanupActionResult blocked_cancelled_action_result(std::string rule_id, CleanupActionKind action_kind,
                                                    std::optional<std::uint64_t> expected_bytes);

CleanupActionResult blocked_items_skipped_action_result(std::string rule_id,
                                                        std::optional<std::uint64_t> expected_bytes);

}  // namespace sorrelbay::core::cleanup
