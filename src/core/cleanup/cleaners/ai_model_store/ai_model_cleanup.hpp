#pragma once

// The apply of an AI model rule: permanently deletes what the preview of this process recorded
// for the provider, each candidate only while a new measurement still equals the preview's. The
// cleaner never discovers new candidates and never re-resolves roots.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/cleanup/action_result.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_processes.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_snapshot_store.hpp"
#include "core/cleanup/source_selection.hpp"
#include "core/shared/operation_coordinator.hpp"
#include "core/util/cancellation.hpp"
#include "core/util/result.hpp"

namespace sorrelbay::core::cleanup::ai_models {

// An item opened for deletion: it pins the item's identity until it is deleted or dropped
// (dropping it closes it).
class AiModelDeletionTarget {
public:
    virtual ~AiModelDeletionTarget() = default;
};

struct AiModelDeleteFailure {
    std::string message;
    bool partial = false;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
};

// The permanent deletion the cleaner runs on. `open_target` opens a path without following links
// (a link or reparse point is refused); `delete_target` deletes the opened item with the expected
// bytes and items, or reports what it released before it failed.
struct AiModelDeletion {
    std::function<Result<std::unique_ptr<AiModelDeletionTarget>, std::string>(const std::filesystem::path& path)>
        open_target;
    std::function<Result<void, AiModelDeleteFailure>(std::unique_ptr<AiModelDeletionTarget> target,
                                                     std::uint64_t expected_bytes, std::uint64_t expected_items)>
        delete_target;
};

inline constexpr std::string_view kAiModelDeletionUnavailable = "permanent deletion is not available";

// Until the staging deletion is wired in, every open fails, so nothing is deleted and every
// candidate counts as failed.
AiModelDeletion unavailable_ai_model_deletion();

// What the execution asks of the system; tests stand in a process list and a deletion.
struct AiModelCleanupSystem {
    AiModelProcessCapture capture_processes;
    AiModelDeletion deletion;
    AiModelPreviewSnapshotStore* store = nullptr;
};

AiModelCleanupSystem system_ai_model_cleanup();

CleanupActionResult clean_ai_model_storage(std::string_view rule_id, const SourceFilter* selection, bool dry_run,
                                           const OperationTicket& ticket);

// The same with the ticket's cancel flag and the system given.
CleanupActionResult clean_ai_model_storage(std::string_view rule_id, const SourceFilter* selection, bool dry_run,
                                           const util::CancelFlag& cancel_flag, const AiModelCleanupSystem& system);

}  // namespace sorrelbay::core::cleanup::ai_models
