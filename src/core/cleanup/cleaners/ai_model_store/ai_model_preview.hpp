#pragma once

// The scan's preview of the AI model stores: one row per provider, in table order, and the
// candidate lists they were built from, kept in the snapshot store for the apply of the same
// process. Also the placeholder rows listed when no preview ran.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/ai_model_store/ai_model_candidates.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_processes.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_snapshot_store.hpp"
#include "core/cleanup/contract/scan_result.hpp"
#include "base/cancellation.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::cleanup::ai_models {

// What the preview asks of the system; tests stand in a profile folder, a process list and a file
// system.
struct AiModelPreviewSystem {
    // None: the user folders are unavailable.
    std::function<std::optional<std::filesystem::path>()> profile_folder;
    RunningProcessCapture capture_processes;
    // The file system the stores are listed and measured through; the system's when none.
    platform::DeletionFileSystem* file_system = nullptr;
    AiModelPreviewSnapshotStore* store = nullptr;
};

AiModelPreviewSystem system_ai_model_preview();

std::vector<RuleScanResult> preview_ai_model_storage(const util::CancellationCheck& cancellation,
                                                     const AiModelItemCallback& on_item,
                                                     const AiModelSampleCallback& on_sample);
std::vector<RuleScanResult> preview_ai_model_storage(const AiModelPreviewSystem& system,
                                                     const util::CancellationCheck& cancellation,
                                                     const AiModelItemCallback& on_item,
                                                     const AiModelSampleCallback& on_sample);

// The thirteen placeholder rows; each provider's snapshot entry is removed first.
std::vector<RuleScanResult> collect_ai_model_rule_descriptors();
std::vector<RuleScanResult> collect_ai_model_rule_descriptors(AiModelPreviewSnapshotStore& store);

// A row with every count zero and empty lists; available unless the status is notApplicable.
RuleScanResult build_ai_model_scan_row(const AiModelProvider& provider, RuleScanStatus status,
                                       std::uint64_t elapsed_ms);

// The row of a successful discovery: candidates largest first (equal sizes by path), all of them
// as sources.
RuleScanResult build_ai_model_preview_row(const AiModelProvider& provider, const std::vector<AiModelCandidate>& candidates,
                                          std::vector<std::string> running_names, std::uint64_t elapsed_ms);

}  // namespace sorrelbay::core::cleanup::ai_models
