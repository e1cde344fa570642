#pragma once

// The apply of an AI model rule: permanently deletes what the preview of this process recorded
// for the provider, each candidate only while a new measurement still equals the preview's, through
// the same staged deletion as the rule execution (never through a link). The cleaner never
// discovers new candidates and never re-resolves roots.

#include <string_view>

#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_processes.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_snapshot_store.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "core/shared/operation_coordinator.hpp"
#include "base/cancellation.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::cleanup::ai_models {

// What the execution asks of the system; tests stand in a process list, and a file system that
// injects faults into the real deletion.
struct AiModelCleanupSystem {
    RunningProcessCapture capture_processes;
    // The file system the permanent deletion goes through; the system's when none.
    platform::DeletionFileSystem* file_system = nullptr;
    AiModelPreviewSnapshotStore* store = nullptr;
};

AiModelCleanupSystem system_ai_model_cleanup();

CleanupActionResult clean_ai_model_storage(std::string_view rule_id, const SourceFilter* selection, bool dry_run,
                                           const OperationTicket& ticket);

// The same with the ticket's cancel flag and the system given.
CleanupActionResult clean_ai_model_storage(std::string_view rule_id, const SourceFilter* selection, bool dry_run,
                                           const util::CancelFlag& cancel_flag, const AiModelCleanupSystem& system);

}  // namespace sorrelbay::core::cleanup::ai_models
