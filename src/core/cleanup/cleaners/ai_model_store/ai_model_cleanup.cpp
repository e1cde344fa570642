/*
 * Deletes the model candidates a preview recorded for one rule, but only those whose measurement
 * has not changed since that preview. clean_ai_model_storage looks up the provider and the stored
 * snapshot, narrows it by the source selection and refuses while provider processes run. For each
 * candidate it then opens a deletion target, re-checks links, re-measures and compares, and
 * deletes permanently unless dry_run is set. Deleted paths are removed from the stored snapshot,
 * and the counts become one CleanupActionResult.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_cleanup.hpp"

#include <set>
#include <vector>

#include "core/filesystem/permanent_delete.hpp"
#include "core/shared/path_guard.hpp"
#include "base/logger.hpp"
#include "base/path_text.hpp"
#include "base/saturating.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::ai_models {

namespace {

namespace fs = std::filesystem;

CleanupActionResult result_of(std::string_view rule_id, CleanupActionStatus status,
                              std::optional<CleanupReasonCode> reason) {
    CleanupActionResult result;
    result.rule_id = std::string(rule_id);
    result.action_kind = CleanupActionKind::delete_;
    result.status = status;
    result.reason_code = reason;
    return result;
}

// Used for failures before any candidate is tried, reported as one failed item whatever the
// snapshot holds.
CleanupActionResult preflight_failed(std::string_view rule_id, CleanupReasonCode reason, std::uint64_t bytes_expected) {
    CleanupActionResult result = result_of(rule_id, CleanupActionStatus::failed, reason);
    result.bytes_expected = bytes_expected;
    result.failed_item_count = 1;
    return result;
}

// All four measured fields must match; a rename, a new write time, or a size change anywhere below
// changes at least one.
bool unchanged(const AiModelCandidate& previewed, const AiModelMeasurement& now) {
    return previewed.bytes == now.bytes && previewed.file_count == now.file_count &&
           previewed.modified_ms == now.modified_ms && previewed.fingerprint == now.fingerprint;
}

// A null flag never cancels.
bool cancelled(const util::CancelFlag& flag) { return flag && flag->load(std::memory_order_acquire); }

// The store root a candidate was found in: the store itself for Ollama, two levels up for
// publisher/model directories, its directory otherwise. Whole file systems mounted above it are
// accepted by the deletion's checks, nothing at it or below.
fs::path candidate_store_root(const AiModelProvider& provider, const fs::path& candidate) {
    switch (provider.layout) {
        case AiModelCandidateLayout::OllamaStore: return candidate;
        case AiModelCandidateLayout::NestedDirectories: return candidate.parent_path().parent_path();
        default: return candidate.parent_path();
    }
}

}  // namespace

// Bundles the system process capture, deletion file system and snapshot store that the ticket
// overload passes on.
AiModelCleanupSystem system_ai_model_cleanup() {
    return AiModelCleanupSystem{applications::capture_running_process_index_uncancellable,
                                &platform::system_deletion_file_system(),
                                &ai_model_preview_snapshot_store()};
}

CleanupActionResult clean_ai_model_storage(std::string_view rule_id, const SourceFilter* selection, bool dry_run,
                                           const OperationTicket& ticket) {
    return clean_ai_model_storage(rule_id, selection, dry_run, share_cancel_flag(ticket), system_ai_model_cleanup());
}

CleanupActionResult clean_ai_model_storage(std::string_view rule_id, const SourceFilter* selection, bool dry_run,
                                           const util::CancelFlag& cancel_flag, const AiModelCleanupSystem& system) {
    const AiModelProvider* provider = find_ai_model_provider(rule_id);
    if (provider == nullptr) return preflight_failed(rule_id, CleanupReasonCode::cleanerUnavailable, 0);

    // A missing store or file system in system falls back to the default one.
    AiModelPreviewSnapshotStore& store = system.store ? *system.store : ai_model_preview_snapshot_store();
    const std::optional<std::vector<AiModelCandidate>> snapshot = store.lookup(rule_id);
    // Without a snapshot from an earlier preview nothing can be compared, so the run fails before
    // touching anything.
    if (!snapshot) return preflight_failed(rule_id, CleanupReasonCode::preflightFailed, 0);

    if (selection != nullptr && !check_selected_ai_model_sources(*selection, *snapshot)) {
        return preflight_failed(rule_id, CleanupReasonCode::preflightFailed, 0);
    }
    std::vector<const AiModelCandidate*> selected;
    std::uint64_t bytes_expected = 0;
    for (const AiModelCandidate& candidate : *snapshot) {
        // Only candidates the selection admits are kept, and bytes_expected sums their previewed
        // bytes, saturating instead of wrapping.
        if (selection != nullptr && !source_filter_admits_path(*selection, candidate.path)) continue;
        selected.push_back(&candidate);
        util::saturating_accumulate(bytes_expected, candidate.bytes);
    }

    if (!provider->process_names.empty()) {
        // A missing capture is treated as a capture failure, so a provider with process names
        // never proceeds unchecked.
        auto running = system.capture_processes
                           ? system.capture_processes()
                           : Result<RunningProcessIndex, std::string>(Unexpected(std::string("no process capture")));
        if (!running) return preflight_failed(rule_id, CleanupReasonCode::preflightFailed, bytes_expected);
        std::vector<std::string> names = running_provider_processes(*running, *provider);
        if (!names.empty()) {
            CleanupActionResult blocked =
                result_of(rule_id, CleanupActionStatus::blocked, CleanupReasonCode::runningProcesses);
            blocked.bytes_expected = bytes_expected;
            // Blocked reports every selected candidate as failed and deletes nothing.
            blocked.failed_item_count = selected.size();
            blocked.running_processes = std::move(names);
            return blocked;
        }
    }

    std::uint64_t released = 0;
    std::uint64_t affected = 0;
    std::uint64_t failed = 0;
    // Only deleted paths are recorded, to prune the snapshot afterwards.
    std::set<fs::path> deleted;
    platform::DeletionFileSystem& file_system =
        system.file_system ? *system.file_system : platform::system_deletion_file_system();
    for (const AiModelCandidate* candidate : selected) {
        // Cancellation counts one failure and stops; candidates not yet reached are counted
        // neither as failed nor as affected.
        if (cancelled(cancel_flag)) {
            util::saturating_accumulate(failed, 1);
            break;
        }
        const fs::path store_root = candidate_store_root(*provider, candidate->path);
        // The target is opened before the link check and re-measurement, and the later deletion
        // uses this same target.
        auto target = filesystem::open_deletion_target(candidate->path, store_root, file_system);
        if (!target) {
            util::saturating_accumulate(failed, 1);
            continue;
        }
        if (!ensure_path_in_root_has_no_links(candidate->path, store_root)) {
            util::saturating_accumulate(failed, 1);
            continue;
        }
        auto measured = measure_ai_model_candidate(candidate->path, file_system);
        // Anything different from the preview (the reason "candidateChangedAfterPreview") is
        // left alone.
        if (!measured || !unchanged(*candidate, *measured)) {
            util::saturating_accumulate(failed, 1);
            continue;
        }
        if (dry_run) {
            // A dry run counts the files it would delete but releases no bytes.
            util::saturating_accumulate(affected, candidate->file_count);
            continue;
        }
        auto outcome =
            filesystem::permanently_delete_file_or_directory(std::move(*target), candidate->bytes, candidate->file_count);
        if (outcome) {
            util::saturating_accumulate(released, outcome->released_bytes);
            // affected uses the previewed file count, while released uses what the deletion
            // reports.
            util::saturating_accumulate(affected, candidate->file_count);
            deleted.insert(candidate->path);
            continue;
        }
        const filesystem::PermanentDeleteError& failure = outcome.error();
        // A failed deletion may still have removed part of the candidate, so its partial bytes and
        // items are counted before the candidate is marked failed.
        util::saturating_accumulate(released, failure.released_bytes);
        util::saturating_accumulate(affected, failure.affected_item_count);
        SORRELBAY_LOG(log::Level::Warn, kAiModelLogTarget,
                      log::Event("ai_model_permanent_delete_failed")
                          .raw("provider_id", rule_id)
                          .field("path", util::cut_display_path_text(platform::platform_display_path(candidate->path)))
                          .field("partial", failure.partial)
                          .field("released_bytes", failure.released_bytes)
                          .field("affected_item_count", failure.affected_item_count)
                          .field("error", util::cut_display_path_text(failure.message))
                          .text());
        util::saturating_accumulate(failed, 1);
    }

    // Deleted paths leave the snapshot so a later run does not try them; candidates that failed or
    // changed stay.
    if (!dry_run && !deleted.empty()) {
        std::vector<AiModelCandidate> remaining;
        for (const AiModelCandidate& candidate : *snapshot) {
            if (!deleted.contains(candidate.path)) remaining.push_back(candidate);
        }
        store.store(rule_id, std::move(remaining));
    }

    CleanupActionStatus status = dry_run ? CleanupActionStatus::previewed : CleanupActionStatus::completed;
    std::optional<CleanupReasonCode> reason;
    if (failed > 0) {
        // Example: three candidates, with two deleted releasing 500 bytes and one changed, give
        // partial with itemsSkipped and one failed. A dry run with any failure always gives
        // failed, as it releases nothing.
        status = released > 0 ? CleanupActionStatus::partial : CleanupActionStatus::failed;
        reason = CleanupReasonCode::itemsSkipped;
    }
    CleanupActionResult result = result_of(rule_id, status, reason);
    result.bytes_expected = bytes_expected;
    result.released_bytes = released;
    result.affected_item_count = affected;
    result.failed_item_count = failed;
    return result;
}

}  // namespace sorrelbay::core::cleanup::ai_models
