/*
 * Runs one Disk Cleanup kind and reports what it released by measuring before and after the purge.
 * The recycle bin is measured by its item and byte counts, system logs by a candidate walk
 * repeated afterwards, and handler kinds by each registered handler's own measure and purge.
 * execute and the helper entry both empty the scan cache before dispatching, so no cached estimate
 * outlives a run. Problems never escape as errors: they become failed-item counters and a status,
 * with warning events where a step fails.
 */
#include <chrono>
#include <variant>

#include "base/bounded_text.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/disk_cleanup_engine.hpp"
#include "platform/disk_cleanup_log.hpp"

namespace sorrelbay::platform {

namespace {

using Status = DiskCleanupExecutionStatus;

// Clamped to 0 so a bin or log set that grew during the run never wraps: before 10, after 12 gives
// 0.
constexpr std::uint64_t difference(std::uint64_t before, std::uint64_t after) noexcept {
    return before > after ? before - after : 0;
}

// A result that attempted nothing and counts exactly one failed item, with zero bytes and zero
// affected items.
DiskCleanupExecution failed_at_once(DiskCleanupKind kind) {
    DiskCleanupExecution result;
    result.kind = kind;
    result.status = Status::Failed;
    result.failed_item_count = 1;
    return result;
}

// Completed when nothing failed, otherwise Partial if anything was affected, else Failed: 3
// affected and 1 failed gives Partial, 0 and 1 gives Failed.
Status status_of_counts(const DiskCleanupExecution& result) {
    if (result.failed_item_count == 0) return Status::Completed;
    return result.affected_item_count == 0 ? Status::Failed : Status::Partial;
}

void warn_with_error(const char* event, std::string_view error) {
    SORRELBAY_LOG(log::Level::Warn, kDiskCleanupLogTarget,
                  log::Event(event).field("error", util::bounded_text_of_str(error)).text());
}

// The counters of a finished execution, after the event's leading fields.
log::Event& with_counters(log::Event& event, const DiskCleanupExecution& result, std::string_view expected_key) {
    // The expected-bytes key is passed in because the two finish events name it differently:
    // expected_bytes for the recycle bin and system logs, bytes_expected for handler kinds.
    return event.raw("status", disk_cleanup_execution_status_name(result.status))
        .field(expected_key, result.bytes_expected)
        .field("released_bytes", result.released_bytes)
        .field("affected_item_count", result.affected_item_count)
        .field("failed_item_count", result.failed_item_count);
}

void log_finished(const char* name, const DiskCleanupExecution& result) {
    SORRELBAY_LOG(log::Level::Info, kDiskCleanupLogTarget, [&] {
        log::Event event(name);
        return with_counters(event, result, "expected_bytes").text();
    }());
}

}  // namespace

DiskCleanupExecution DiskCleanupEngine::execute(DiskCleanupKind kind, const util::CancellationCheck& cancellation) {
    // Emptied before the kind is even checked, so an unknown or failed kind still makes the next
    // scan measure again.
    cache_.invalidate();
    switch (kind) {
        case DiskCleanupKind::RecycleBin: return execute_recycle_bin(cancellation);
        case DiskCleanupKind::SystemLogs: return execute_system_logs(cancellation);
        case DiskCleanupKind::InternetCache:
        case DiskCleanupKind::DeliveryOptimization:
        case DiskCleanupKind::DefenderCache:
        case DiskCleanupKind::UpdateCleanup: return execute_handler_kind(kind, cancellation);
        case DiskCleanupKind::PreviousInstallations: break;
    }
    // Previous installations are cleaned by the elevated helper only; other bytes name no kind.
    return failed_at_once(kind);
}

DiskCleanupExecution DiskCleanupEngine::execute_previous_installations_in_helper(
    const util::CancellationCheck& cancellation) {
    // The same invalidation as execute, since this entry does not go through it.
    cache_.invalidate();
    return execute_handler_kind(DiskCleanupKind::PreviousInstallations, cancellation);
}

DiskCleanupExecution DiskCleanupEngine::execute_recycle_bin(const util::CancellationCheck& cancellation) {
    DiskCleanupExecution result;
    result.kind = DiskCleanupKind::RecycleBin;
    // The preflight: without a first count nothing is known to compare against, so the run fails
    // without attempting to empty the bin.
    const auto before = sources_.query_recycle_bin();
    if (!before) {
        warn_with_error("windows_recycle_bin_preflight_failed", before.error());
        return failed_at_once(DiskCleanupKind::RecycleBin);
    }
    // Cancellation is checked only here, before the purge; a cancelled run still reports the bytes
    // it would have freed.
    if (util::is_cancellation_requested(cancellation)) {
        result.status = Status::Cancelled;
        result.bytes_expected = before->bytes;
        return result;
    }
    // An already empty bin completes with zero counters, with no purge call and no finish event.
    if (before->bytes == 0 && before->item_count == 0) {
        result.status = Status::Completed;
        return result;
    }

    const RecycleBinEmptying emptying = sources_.empty_recycle_bin();
    // Queried again whatever the purge reported, because released bytes and items come only from
    // the two counts.
    const auto after = sources_.query_recycle_bin();
    result.bytes_expected = before->bytes;
    if (!after) {
        SORRELBAY_LOG(log::Level::Warn, kDiskCleanupLogTarget,
                      log::Event("windows_recycle_bin_verification_failed")
                          .field("purge_succeeded", emptying.succeeded)
                          .field("error", util::bounded_text_of_str(after.error()))
                          .text());
        // Expected bytes stay set but released bytes stay 0, since nothing can be compared.
        result.status = Status::VerificationFailed;
        result.failed_item_count = 1;
        return result;
    }
    result.released_bytes = difference(before->bytes, after->bytes);
    result.affected_item_count = difference(before->item_count, after->item_count);
    // Completed needs both a purge that reported success and an empty bin afterwards; success with
    // items left falls to the other branch.
    if (emptying.succeeded && after->bytes == 0 && after->item_count == 0) {
        result.status = Status::Completed;
    } else {
        // At least one failure is counted even when only bytes remain: 0 items but 5 bytes left
        // gives 1, 3 items left gives 3.
        result.failed_item_count = after->item_count == 0 ? 1 : after->item_count;
        const bool went_down = after->bytes < before->bytes || after->item_count < before->item_count;
        // Partial when either count dropped, such as 10 items down to 4; Failed when neither did.
        result.status = went_down ? Status::Partial : Status::Failed;
        if (!emptying.succeeded) warn_with_error("windows_recycle_bin_empty_failed", emptying.error);
    }
    log_finished("windows_recycle_bin_cleanup_finished", result);
    return result;
}

DiskCleanupExecution DiskCleanupEngine::execute_system_logs(const util::CancellationCheck& cancellation) {
    DiskCleanupExecution result;
    result.kind = DiskCleanupKind::SystemLogs;
    // The walk yields a cancellation, an error text or the candidates; a cancellation here returns
    // before any expected bytes are summed.
    auto preflight = sources_.collect_system_log_candidates(cancellation);
    if (std::holds_alternative<SystemLogWalkCancelled>(preflight)) {
        result.status = Status::Cancelled;
        return result;
    }
    if (const auto* failure = std::get_if<std::string>(&preflight)) {
        warn_with_error("windows_system_log_preflight_failed", *failure);
        return failed_at_once(DiskCleanupKind::SystemLogs);
    }
    const auto& candidates = std::get<SystemLogCandidates>(preflight).candidates;
    // Expected bytes are the saturating sum of every candidate's size, taken before any purge.
    for (const auto& candidate : candidates) util::saturating_accumulate(result.bytes_expected, candidate.size);

    bool cancelled = false;
    for (const auto& candidate : candidates) {
        // Checked before each purge, so a cancellation stops the loop and leaves the remaining
        // candidates in place.
        if (util::is_cancellation_requested(cancellation)) {
            cancelled = true;
            break;
        }
        switch (sources_.purge_system_log_candidate(candidate)) {
            case SystemLogPurgeOutcome::Deleted: util::saturating_accumulate(result.affected_item_count, 1); break;
            // A candidate already gone counts as neither affected nor failed.
            case SystemLogPurgeOutcome::Gone: break;
            case SystemLogPurgeOutcome::Failed: util::saturating_accumulate(result.failed_item_count, 1); break;
        }
    }

    // Measured again even after a cancellation, so the released bytes are known.
    const auto verification = sources_.collect_system_log_candidates(util::never_cancelled());
    if (const auto* found = std::get_if<SystemLogCandidates>(&verification)) {
        std::uint64_t remaining = 0;
        for (const auto& candidate : found->candidates) util::saturating_accumulate(remaining, candidate.size);
        result.released_bytes = difference(result.bytes_expected, remaining);
    } else {
        // A verification walk that does not return candidates adds one failed item and leaves
        // released bytes at 0.
        util::saturating_accumulate(result.failed_item_count, 1);
    }
    // A cancellation overrides the counts, so a partly purged run still reports Cancelled along
    // with its counters.
    result.status = cancelled ? Status::Cancelled : status_of_counts(result);
    log_finished("windows_system_log_cleanup_finished", result);
    return result;
}

DiskCleanupExecution DiskCleanupEngine::execute_handler_kind(DiskCleanupKind kind,
                                                             const util::CancellationCheck& cancellation) {
    // The start time for the finish event's elapsed_ms field.
    const auto start = std::chrono::steady_clock::now();
    SORRELBAY_LOG(log::Level::Info, kDiskCleanupLogTarget,
                  log::Event("windows_disk_cleanup_execution_started")
                      .raw("kind", disk_cleanup_kind_log_name(kind))
                      .text());
    DiskCleanupExecution result;
    result.kind = kind;
    // Captures result by reference, so each call logs the counters as they stand at that return.
    const auto finish = [&] {
        SORRELBAY_LOG(log::Level::Info, kDiskCleanupLogTarget, [&] {
            log::Event event("windows_disk_cleanup_execution_finished");
            event.raw("kind", disk_cleanup_kind_log_name(kind));
            return with_counters(event, result, "bytes_expected").field("elapsed_ms", disk_cleanup_elapsed_ms(start)).text();
        }());
    };

    auto session = sources_.open_handler_session();
    // Without a session or a system volume the whole kind fails at once, with one failed item.
    if (!session) {
        result = failed_at_once(kind);
        finish();
        return result;
    }
    const auto volume = sources_.system_volume_root();
    if (!volume) {
        result = failed_at_once(kind);
        finish();
        return result;
    }

    // Logs the failed stage and adds one failed item; the callers then continue with the next key,
    // so one bad handler does not stop the others.
    const auto fail_handler = [&](std::string_view stage, std::string_view failure) {
        log_disk_cleanup_handler_failure(kind, stage, failure);
        util::saturating_accumulate(result.failed_item_count, 1);
    };
    // Each handler key of the kind is opened, activated on the system volume, measured, purged and
    // measured again, with cancellation checked before each key.
    for (const auto key_name : disk_cleanup_handler_key_names(kind)) {
        if (util::is_cancellation_requested(cancellation)) {
            result.status = Status::Cancelled;
            finish();
            return result;
        }
        auto key = (*session)->open_handler_key(key_name);
        if (!key) {
            // A handler that is not registered is no step; one whose key cannot be read is a
            // failed handler, never a completed run.
            if (!key.error().not_found) {
                fail_handler(disk_cleanup_stage::kInitialize,
                             "cleanup handler registry access failed: " + key.error().error);
            }
            continue;
        }
        auto handler = (*key)->activate(*volume, cancellation);
        if (!handler) {
            fail_handler(disk_cleanup_stage::kInitialize, handler.error());
            continue;
        }
        const HandlerMeasurement before = (*handler)->measure();
        if (before.state == HandlerMeasurement::State::Cancelled) {
            result.status = Status::Cancelled;
            finish();
            return result;
        }
        if (before.state == HandlerMeasurement::State::Failed) {
            fail_handler(disk_cleanup_stage::kPreflight, before.failure);
            continue;
        }
        // A handler with nothing to free adds nothing to expected bytes and counts as neither
        // affected nor failed.
        if (before.bytes == 0) continue;

        const HandlerPurge purge = (*handler)->purge(before.bytes);
        // Added after the purge call but before its state is checked, so a failed or cancelled
        // purge still reports the bytes it was asked to free.
        util::saturating_accumulate(result.bytes_expected, before.bytes);
        if (purge.state == HandlerPurge::State::Cancelled) {
            result.status = Status::Cancelled;
            finish();
            return result;
        }
        if (purge.state == HandlerPurge::State::Failed) {
            fail_handler(disk_cleanup_stage::kPurge, purge.failure);
            continue;
        }
        // The verifying measure: a cancellation at this point counts as a failed verification, not
        // as a cancelled run.
        const HandlerMeasurement after = (*handler)->measure();
        if (after.state == HandlerMeasurement::State::Cancelled) {
            fail_handler(disk_cleanup_stage::kVerify, "cleanup handler operation was cancelled");
        } else if (after.state == HandlerMeasurement::State::Failed) {
            fail_handler(disk_cleanup_stage::kVerify, after.failure);
        } else if (after.bytes >= before.bytes) {
            SORRELBAY_LOG(log::Level::Warn, kDiskCleanupLogTarget,
                          log::Event("windows_disk_cleanup_verification_failed")
                              .raw("kind", disk_cleanup_kind_log_name(kind))
                              .raw("reason", "no_release")
                              .text());
            util::saturating_accumulate(result.failed_item_count, 1);
        } else {
            // Released bytes are the drop: 800 before and 300 after adds 500 and one affected
            // handler.
            util::saturating_accumulate(result.released_bytes, before.bytes - after.bytes);
            util::saturating_accumulate(result.affected_item_count, 1);
        }
    }
    result.status = status_of_counts(result);
    // Only a run that reaches the end of the loop invalidates again; the early returns rely on the
    // invalidation done before dispatch.
    cache_.invalidate();
    finish();
    return result;
}

}  // namespace sorrelbay::platform
