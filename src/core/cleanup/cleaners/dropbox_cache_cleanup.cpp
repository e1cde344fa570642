/*
 * Deletes the Dropbox cache entries that a preview stored, but only after re-checking them.
 * clean_dropbox_cache reads the stored candidate list and narrows it by the source selection. It
 * refuses to go on if no process snapshot can be taken or a Dropbox process is running. It also
 * refuses if a fresh discovery differs in any way from the stored list.
 * delete_dropbox_cache_candidates then removes the candidates one by one, re-checking processes,
 * location and measured size before each one, and totals the outcome in a DropboxDeletionSummary.
 * result_of_summary turns that summary into a status and reason code. After any real deletion
 * attempt the stored preview is emptied, so each apply needs a new preview.
 */
#include "core/cleanup/cleaners/dropbox_cache.hpp"

#include "core/cleanup/requests/directory_tree_measure.hpp"
#include "core/filesystem/permanent_delete.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup::cleaners::dropbox_cache {

namespace {

namespace fs = std::filesystem;

void warn(std::string_view event, std::string_view reason) {
    SORRELBAY_LOG(log::Level::Warn, kLogTarget, log::Event(event).raw("reason", reason).text());
}

// Only an entry directly inside a folder named exactly ".dropbox.cache" is ever deleted.
bool inside_cache_folder(const DropboxCacheCandidate& candidate) {
    // The candidate's own folder record must end in the cache folder name; otherwise even a
    // correct parent match is refused.
    if (candidate.cache_folder.filename() != fs::path(kCacheFolderName)) return false;
    // A path with no parent, or one equal to the cache folder itself, would mean deleting the
    // whole folder rather than one entry in it.
    if (!candidate.path.has_parent_path() || candidate.path == candidate.cache_folder) return false;
    return candidate.path.parent_path() == candidate.cache_folder;
}

// Cancellation outranks running processes, which outrank failures. For example, cancelled after
// two candidates were removed cleanly gives completed with reason cancelled. Stopped by a running
// process after three files were removed gives partial. A failure with nothing removed gives
// failed. No cancellation, no process and no failure leaves completed with no reason.
CleanupActionResult result_of_summary(const DropboxDeletionSummary& summary, std::uint64_t expected_bytes) {
    CleanupActionStatus status = CleanupActionStatus::completed;
    std::optional<CleanupReasonCode> reason;
    const bool affected = summary.affected_items > 0;
    if (summary.cancelled) {
        reason = CleanupReasonCode::cancelled;
        // Cancelled before anything was removed counts as blocked, not failed.
        if (!affected) {
            status = CleanupActionStatus::blocked;
        } else {
            status = summary.failed_items == 0 ? CleanupActionStatus::completed : CleanupActionStatus::partial;
        }
    } else if (!summary.running_processes.empty()) {
        reason = CleanupReasonCode::runningProcesses;
        status = affected ? CleanupActionStatus::partial : CleanupActionStatus::blocked;
    } else if (summary.failed_items > 0) {
        // Failures that came with a missing process snapshot are reported as a preflight failure
        // rather than as skipped items.
        reason = summary.process_snapshot_unavailable ? CleanupReasonCode::preflightFailed
                                                      : CleanupReasonCode::itemsSkipped;
        status = affected ? CleanupActionStatus::partial : CleanupActionStatus::failed;
    }
    return dropbox_cleanup_result(status, expected_bytes, summary.released_bytes, summary.affected_items,
                                  summary.failed_items, reason, summary.running_processes);
}

}  // namespace

// Every Dropbox result carries the same rule id and the delete action kind; only the counts,
// status, reason and process names vary.
CleanupActionResult dropbox_cleanup_result(CleanupActionStatus status, std::uint64_t expected_bytes,
                                           std::uint64_t released_bytes, std::uint64_t affected_items,
                                           std::uint64_t failed_items, std::optional<CleanupReasonCode> reason,
                                           std::vector<std::string> running_processes) {
    CleanupActionResult result;
    result.rule_id = std::string(kRuleId);
    result.action_kind = CleanupActionKind::delete_;
    result.status = status;
    result.reason_code = reason;
    result.bytes_expected = expected_bytes;
    result.released_bytes = released_bytes;
    result.affected_item_count = affected_items;
    result.failed_item_count = failed_items;
    result.running_processes = std::move(running_processes);
    return result;
}

CleanupActionResult dropbox_preflight_failed_result(std::uint64_t expected_bytes,
                                                    std::vector<std::string> running_processes) {
    // A preflight failure reports no bytes released, nothing affected and exactly one failed item,
    // whatever the number of candidates.
    return dropbox_cleanup_result(CleanupActionStatus::failed, expected_bytes, 0, 0, 1,
                                  CleanupReasonCode::preflightFailed, std::move(running_processes));
}

// Candidates are handled in the given order, and each one is checked again just before it is
// removed. Processes stop the whole run, while a bad location, identity or size only skips that
// candidate. The counters use saturating addition, so they stop at the maximum instead of
// wrapping.
DropboxDeletionSummary delete_dropbox_cache_candidates(const std::vector<DropboxCacheCandidate>& candidates,
                                                       const util::CancelFlag& cancel_flag,
                                                       const DropboxSystem& system) {
    DropboxDeletionSummary summary;
    // With no flag, a check that never reports cancellation is used, so the loop only ends at the
    // last candidate or on a process stop.
    const util::CancellationCheck cancellation =
        cancel_flag ? util::cancellation_from_flag(cancel_flag) : util::never_cancelled();
    // An injected deletion file system is used when present; otherwise the platform's system one
    // is used.
    platform::DeletionFileSystem& deletion = system.deletion ? *system.deletion : platform::system_deletion_file_system();
    for (const DropboxCacheCandidate& candidate : candidates) {
        if (util::is_cancellation_requested(cancellation)) {
            summary.cancelled = true;
            break;
        }
        // The process snapshot is retaken for every candidate, so Dropbox starting mid-run stops
        // the rest. Only this one stop is counted as failed; the remaining candidates are not
        // counted at all.
        auto running = system.running_processes ? system.running_processes() : std::nullopt;
        // A missing snapshot is treated like a running process: nothing more is deleted.
        if (!running || !running->empty()) {
            util::saturating_accumulate(summary.failed_items, 1);
            if (!running) {
                summary.process_snapshot_unavailable = true;
                warn("dropbox_cache_delete_blocked", "processSnapshotUnavailable");
            } else {
                summary.running_processes = std::move(*running);
                warn("dropbox_cache_delete_blocked", "applicationRestarted");
            }
            break;
        }
        // A candidate outside its cache folder counts as one failure and is left alone.
        if (!inside_cache_folder(candidate)) {
            util::saturating_accumulate(summary.failed_items, 1);
            continue;
        }
        // The entry's identity is captured before measuring, and the deletion is then done through
        // that target.
        auto target = filesystem::open_deletion_target(candidate.path, deletion);
        if (!target) {
            SORRELBAY_LOG(log::Level::Warn, kLogTarget,
                          log::Event("dropbox_cache_delete_skipped")
                              .raw("reason", "identityCaptureFailed")
                              .field("error", target.error().message)
                              .text());
            util::saturating_accumulate(summary.failed_items, 1);
            continue;
        }
        // The entry is measured again and must match the preview exactly. For example, a preview
        // of 4 files and 10 240 bytes that now shows 5 files, or any skipped subentry, makes the
        // candidate count as a failure and stay in place.
        const DirectoryTreeMeasure measured =
            measure_matching_directory_tree(deletion, candidate.path, candidate.path, {}, {}, {});
        if (measured.skipped_count != 0 || measured.bytes != candidate.bytes || measured.file_count != candidate.files) {
            util::saturating_accumulate(summary.failed_items, 1);
            continue;
        }
        // The target is moved into the delete call, which is given the previewed byte and file
        // counts.
        auto deleted = filesystem::permanently_delete_file_or_directory(std::move(*target), candidate.bytes,
                                                                        candidate.files);
        if (deleted) {
            util::saturating_accumulate(summary.released_bytes, deleted->released_bytes);
            // On success the previewed file count, not the measured one, is added to affected
            // items.
            util::saturating_accumulate(summary.affected_items, candidate.files);
            continue;
        }
        // A failed delete may still have removed part of the tree, so its partial bytes and items
        // are added before the one failure is counted.
        const filesystem::PermanentDeleteError& failure = deleted.error();
        util::saturating_accumulate(summary.released_bytes, failure.released_bytes);
        util::saturating_accumulate(summary.affected_items, failure.affected_item_count);
        util::saturating_accumulate(summary.failed_items, 1);
        SORRELBAY_LOG(log::Level::Warn, kLogTarget,
                      log::Event("dropbox_cache_delete_failed")
                          .field("partial", failure.partial)
                          .field("released_bytes", failure.released_bytes)
                          .field("affected_item_count", failure.affected_item_count)
                          .field("error", failure.message)
                          .text());
    }
    return summary;
}

CleanupActionResult clean_dropbox_cache(const SourceFilter* selection, bool dry_run, const util::CancelFlag& cancel_flag) {
    return clean_dropbox_cache(selection, dry_run, cancel_flag, system_dropbox());
}

// Preflight runs in a fixed order: stored preview, selection, process snapshot, rediscovery and
// comparison. Only then does the dry-run exit or the deletion happen. Every early exit leaves the
// stored preview in place.
CleanupActionResult clean_dropbox_cache(const SourceFilter* selection, bool dry_run, const util::CancelFlag& cancel_flag,
                                        const DropboxSystem& system) {
    // An injected snapshot store is used when present; otherwise the process-wide one is used.
    DropboxPreviewSnapshot& snapshot = system.snapshot ? *system.snapshot : dropbox_preview_snapshot();
    const std::optional<std::vector<DropboxCacheCandidate>> previewed = snapshot.lookup();
    if (!previewed) {
        warn("dropbox_cache_preflight_failed", "missingPreview");
        return dropbox_preflight_failed_result(0, {});
    }

    std::vector<DropboxCacheCandidate> kept;
    if (selection != nullptr) {
        // When the selection fails the check against the previewed list, the apply fails its
        // preflight with no expected bytes. Otherwise only the candidates the filter admits are
        // kept, in preview order.
        if (!check_selected_dropbox_cache_sources(*selection, *previewed)) return dropbox_preflight_failed_result(0, {});
        for (const DropboxCacheCandidate& candidate : *previewed) {
            if (source_filter_admits_path(*selection, candidate.path)) kept.push_back(candidate);
        }
    } else {
        kept = *previewed;
    }
    // Expected bytes cover only the kept candidates. With 300 and 700 bytes previewed and only the
    // second selected, expected is 700.
    std::uint64_t expected = 0;
    for (const DropboxCacheCandidate& candidate : kept) util::saturating_accumulate(expected, candidate.bytes);

    // A missing process snapshot is a preflight failure. Running processes instead block the
    // apply, and their names are passed on with one failed item.
    auto running = system.running_processes ? system.running_processes() : std::nullopt;
    if (!running) {
        warn("dropbox_cache_preflight_failed", "processSnapshotUnavailable");
        return dropbox_preflight_failed_result(expected, {});
    }
    if (!running->empty()) {
        return dropbox_cleanup_result(CleanupActionStatus::blocked, expected, 0, 0, 1,
                                      CleanupReasonCode::runningProcesses, std::move(*running));
    }

    const util::CancellationCheck cancellation =
        cancel_flag ? util::cancellation_from_flag(cancel_flag) : util::never_cancelled();
    // Discovery is run again without progress callbacks; a cancelled or incomplete run fails the
    // preflight.
    auto rediscovered = discover_dropbox_cache_candidates(cancellation, {}, {}, system);
    if (!rediscovered) {
        warn("dropbox_cache_preflight_failed", "rediscoveryFailed");
        return dropbox_preflight_failed_result(expected, {});
    }
    // The whole snapshot, position by position: folders, entries, sizes, file counts and times.
    if (*previewed != *rediscovered) {
        SORRELBAY_LOG(log::Level::Warn, kLogTarget,
                      log::Event("dropbox_cache_preflight_failed")
                          .raw("reason", "candidateSnapshotChanged")
                          .field("expected_count", static_cast<std::uint64_t>(previewed->size()))
                          .field("actual_count", static_cast<std::uint64_t>(rediscovered->size()))
                          .text());
        return dropbox_preflight_failed_result(expected, {});
    }

    // A dry run reports the expected bytes as previewed and leaves the stored preview usable for a
    // later apply.
    if (dry_run) return dropbox_cleanup_result(CleanupActionStatus::previewed, expected, 0, 0, 0, std::nullopt, {});

    const DropboxDeletionSummary summary = delete_dropbox_cache_candidates(kept, cancel_flag, system);
    // The preview is emptied whatever the deletion outcome, so a repeated apply without a new
    // preview stops at missingPreview.
    snapshot.store(std::nullopt);
    SORRELBAY_LOG(log::Level::Info, kLogTarget,
                  log::Event("dropbox_cache_cleanup_finished")
                      .field("candidate_count", static_cast<std::uint64_t>(kept.size()))
                      .field("expected_bytes", expected)
                      .field("released_bytes", summary.released_bytes)
                      .field("affected_items", summary.affected_items)
                      .field("failed_items", summary.failed_items)
                      .field("cancelled", summary.cancelled)
                      .field("process_snapshot_unavailable", summary.process_snapshot_unavailable)
                      .field("running_process_count", static_cast<std::uint64_t>(summary.running_processes.size()))
                      .text());
    return result_of_summary(summary, expected);
}

}  // namespace sorrelbay::core::cleanup::cleaners::dropbox_cache
