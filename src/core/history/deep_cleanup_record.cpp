/*
 * Derives the summary of a deep-cleanup OperationRecord from its payload and joins two steps of
 * one operation. build_deep_cleanup_record walks both optional parts, sums ids, item counts and
 * bytes with saturating arithmetic, and picks the outcome. merge_deep_cleanup_records checks that
 * both records carry this payload and agree on dry-run mode, takes each part from the incoming
 * record when present, and rebuilds the summary through build_deep_cleanup_record, so the totals
 * always match the joined details.
 */
#include "core/history/deep_cleanup_record.hpp"

#include <algorithm>

#include "core/history/record_check.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::history {

OperationRecord build_deep_cleanup_record(std::string operation_id, std::uint64_t started_at_ms,
                                          std::uint64_t finished_at_ms, bool dry_run,
                                          DeepCleanupOperationDetails details) {
    // selected, affected and failed add up across both parts; expected and released bytes stay per
    // part until they are combined at the end.
    std::uint64_t selected = 0;
    std::uint64_t affected = 0;
    std::uint64_t failed = 0;
    std::uint64_t cleanup_expected = 0;
    std::uint64_t leftover_expected = 0;
    std::uint64_t cleanup_released = 0;
    std::uint64_t leftover_released = 0;
    bool cancelled = false;
    // Every sum saturates, so a corrupt stored part cannot wrap a total back to a small number.

    if (const auto& c = details.cleanup) {
        util::saturating_accumulate(selected, c->selectedRuleIds.size());
        // Taken from the part's stored total, not from its actions.
        cleanup_expected = c->expectedBytes;
        for (const CleanupActionResult& action : c->actions) {
            util::saturating_accumulate(affected, action.affected_item_count);
            util::saturating_accumulate(failed, action.failed_item_count);
            util::saturating_accumulate(cleanup_released, action.released_bytes);
            // One cancelled action is enough to mark the whole operation cancelled.
            if (action.reason_code == CleanupReasonCode::cancelled) cancelled = true;
        }
    }
    if (const auto& l = details.applicationLeftovers) {
        util::saturating_accumulate(selected, l->candidateIds.size());
        leftover_expected = l->expectedBytes;
        for (const ApplicationLeftoverActionResult& action : l->actions) {
            // Leftover actions carry no item counts, so each counts as one item: statuses
            // completed, failed, completed add 2 to affected and 1 to failed.
            if (action.status == ApplicationActionStatus::Completed) util::saturating_accumulate(affected, 1);
            if (action.status == ApplicationActionStatus::Failed) util::saturating_accumulate(failed, 1);
            if (action.status == ApplicationActionStatus::Cancelled) cancelled = true;
            util::saturating_accumulate(leftover_released, action.releasedBytes);
        }
    }

    OperationRecord record;
    record.schemaVersion = kOperationRecordSchemaVersion;
    record.operationId = std::move(operation_id);
    record.category = OperationCategory::DeepCleanup;
    record.startedAtMs = started_at_ms;
    record.finishedAtMs = finished_at_ms;
    // Cancellation wins over failures; otherwise any failed item turns Completed into
    // CompletedWithWarnings.
    record.outcome = cancelled     ? OperationOutcome::Cancelled
                     : failed > 0 ? OperationOutcome::CompletedWithWarnings
                                  : OperationOutcome::Completed;
    record.dryRun = dry_run;
    record.selectedItemCount = selected;
    record.affectedItemCount = affected;
    // Saturates as well, so two large part totals cannot wrap.
    record.expectedBytes = util::saturating_add(cleanup_expected, leftover_expected);
    record.releasedBytes = util::saturating_add(cleanup_released, leftover_released);
    record.releasedBytesIsEstimate = false;
    record.failedItemCount = failed;
    record.details = make_deep_cleanup_details(std::move(details));
    return record;
}

CoreResult<OperationRecord> merge_deep_cleanup_records(OperationRecord stored, OperationRecord incoming) {
    auto* stored_payload = std::get_if<DeepCleanupOperationDetails>(&stored.details.payload);
    auto* incoming_payload = std::get_if<DeepCleanupOperationDetails>(&incoming.details.payload);
    // A record of any other category would fail here rather than lose its payload.
    if (stored_payload == nullptr || incoming_payload == nullptr) {
        return Unexpected(history_store_error(std::string(kIncompatibleMergeMessage)));
    }
    if (stored.dryRun != incoming.dryRun) return Unexpected(history_store_error(std::string(kDryRunMismatchMessage)));

    DeepCleanupOperationDetails joined;
    // Parts are replaced, not combined: when both records hold a part, only the incoming part's
    // actions are kept.
    joined.cleanup =
        incoming_payload->cleanup ? std::move(incoming_payload->cleanup) : std::move(stored_payload->cleanup);
    joined.applicationLeftovers = incoming_payload->applicationLeftovers
                                      ? std::move(incoming_payload->applicationLeftovers)
                                      : std::move(stored_payload->applicationLeftovers);

    // Times span both steps: stored 100 to 200 and incoming 150 to 300 give 100 to 300; the id and
    // dry-run flag come from incoming.
    OperationRecord merged = build_deep_cleanup_record(
        std::move(incoming.operationId), std::min(stored.startedAtMs, incoming.startedAtMs),
        std::max(stored.finishedAtMs, incoming.finishedAtMs), incoming.dryRun, std::move(joined));
    // Replaces the version set by build_deep_cleanup_record with the incoming record's version.
    merged.schemaVersion = incoming.schemaVersion;
    return merged;
}

}  // namespace sorrelbay::core::history
