/*
 * Checks build_deep_cleanup_record, which turns the optional cleanup and application-leftover
 * parts of a deep cleanup into an OperationRecord whose counts, byte totals and outcome are all
 * derived from those parts, and merge_deep_cleanup_records, which joins two steps of one
 * operation. The helpers build actions where only the counted fields vary, so each expected
 * summary can be traced to the numbers passed in. Summaries are recomputed from the parts on every
 * build and merge, sums stop at the largest uint64 instead of wrapping, and a merge is refused for
 * another category or a different dry-run mode.
 */
#include "core/history/deep_cleanup_record.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace sorrelbay::core::history {
namespace {

// The largest uint64, used to show the sums saturate.
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// Rule id and status are fixed; the counts, released bytes and optional reason are what the
// summary tests vary.
CleanupActionResult action(std::uint64_t affected, std::uint64_t failed, std::uint64_t released,
                           std::optional<CleanupReasonCode> reason = std::nullopt) {
    CleanupActionResult a;
    a.rule_id = "rule";
    a.status = CleanupActionStatus::completed;
    a.affected_item_count = affected;
    a.failed_item_count = failed;
    a.released_bytes = released;
    a.reason_code = reason;
    return a;
}

// Positional initialisation; only the status and the last field, the released bytes, vary between
// tests.
ApplicationLeftoverActionResult leftover(ApplicationActionStatus status, std::uint64_t released = 0) {
    return {"c", "id", "name", status, std::nullopt, 0, released};
}

// get_if gives null for any other alternative and this dereferences it, so it is for deep-cleanup
// records only.
const DeepCleanupOperationDetails& payload(const OperationRecord& record) {
    return *std::get_if<DeepCleanupOperationDetails>(&record.details.payload);
}

TEST(DeepCleanupRecord, NoPartsGiveZeroesAndAPresentReleasedSize) {
    // An empty details value: both parts absent.
    const OperationRecord r = build_deep_cleanup_record("op", 10, 20, false, {});
    EXPECT_EQ(r.schemaVersion, 2U);
    EXPECT_EQ(r.operationId, "op");
    EXPECT_EQ(r.category, OperationCategory::DeepCleanup);
    EXPECT_EQ(r.details.category(), OperationCategory::DeepCleanup);
    EXPECT_EQ(r.startedAtMs, 10U);
    EXPECT_EQ(r.finishedAtMs, 20U);
    EXPECT_EQ(r.selectedItemCount, 0U);
    EXPECT_EQ(r.affectedItemCount, 0U);
    EXPECT_EQ(r.failedItemCount, 0U);
    EXPECT_EQ(r.expectedBytes, 0U);
    // Released bytes are present as zero, not absent, even with nothing to count.
    EXPECT_EQ(r.releasedBytes, std::optional<std::uint64_t>(0));
    EXPECT_FALSE(r.releasedBytesIsEstimate);
    EXPECT_EQ(r.outcome, OperationOutcome::Completed);
}

TEST(DeepCleanupRecord, SummaryFromBothParts) {
    DeepCleanupOperationDetails d;
    d.cleanup = CleanupOperationDetails{{"a", "b"}, 100, {action(4, 0, 30), action(2, 0, 12)}};
    d.applicationLeftovers = ApplicationLeftoverOperationDetails{
        {"x", "y", "z"},
        50,
        {leftover(ApplicationActionStatus::Completed, 5), leftover(ApplicationActionStatus::Previewed, 7)}};
    const OperationRecord r = build_deep_cleanup_record("op", 0, 0, true, d);
    EXPECT_TRUE(r.dryRun);
    // 5 = two rule ids plus three candidate ids.
    EXPECT_EQ(r.selectedItemCount, 5U);
    // 7 = 4 + 2 affected items from the cleanup actions plus 1 for the Completed leftover; the
    // Previewed leftover adds no item.
    EXPECT_EQ(r.affectedItemCount, 7U);
    EXPECT_EQ(r.failedItemCount, 0U);
    EXPECT_EQ(r.expectedBytes, 150U);  // the parts' own totals, not the actions'
    // 54 = 30 + 12 from the actions plus 5 + 7 from both leftovers, so a Previewed leftover's
    // bytes do count.
    EXPECT_EQ(r.releasedBytes, std::optional<std::uint64_t>(54));
    EXPECT_EQ(r.outcome, OperationOutcome::Completed);
    // The parts are kept unchanged as the record's payload.
    EXPECT_EQ(payload(r), d);
}

TEST(DeepCleanupRecord, OutcomeRule) {
    DeepCleanupOperationDetails warnings;
    warnings.cleanup = CleanupOperationDetails{{}, 0, {action(0, 3, 0)}};
    // Failed items with nothing cancelled give CompletedWithWarnings.
    EXPECT_EQ(build_deep_cleanup_record("op", 0, 0, false, warnings).outcome, OperationOutcome::CompletedWithWarnings);

    // A cancelled action makes the whole operation cancelled even when another one failed.
    DeepCleanupOperationDetails cancelled;
    cancelled.cleanup =
        CleanupOperationDetails{{}, 0, {action(0, 3, 0), action(0, 0, 0, CleanupReasonCode::cancelled)}};
    const OperationRecord c = build_deep_cleanup_record("op", 0, 0, false, cancelled);
    EXPECT_EQ(c.outcome, OperationOutcome::Cancelled);
    // The failed count is still summed when the outcome is Cancelled.
    EXPECT_EQ(c.failedItemCount, 3U);

    DeepCleanupOperationDetails leftovers;
    leftovers.applicationLeftovers = ApplicationLeftoverOperationDetails{
        {},
        0,
        {leftover(ApplicationActionStatus::Completed), leftover(ApplicationActionStatus::Failed),
         leftover(ApplicationActionStatus::Previewed), leftover(ApplicationActionStatus::Cancelled)}};
    const OperationRecord l = build_deep_cleanup_record("op", 0, 0, false, leftovers);
    // Of the four statuses, Completed adds one affected item and Failed one failed item, while the
    // Cancelled one decides the outcome.
    EXPECT_EQ(l.affectedItemCount, 1U);
    EXPECT_EQ(l.failedItemCount, 1U);
    EXPECT_EQ(l.outcome, OperationOutcome::Cancelled);
}

TEST(DeepCleanupRecord, SumsSaturate) {
    DeepCleanupOperationDetails d;
    d.cleanup = CleanupOperationDetails{{}, kMax, {action(kMax, kMax, kMax), action(1, 1, 1)}};
    d.applicationLeftovers =
        ApplicationLeftoverOperationDetails{{}, 1, {leftover(ApplicationActionStatus::Completed, 1)}};
    const OperationRecord r = build_deep_cleanup_record("op", 0, 0, false, d);
    // kMax + 1 from the two parts' expected bytes stays kMax.
    EXPECT_EQ(r.expectedBytes, kMax);
    // kMax + 1 + 1 released bytes, from both actions and the leftover, also stops at kMax.
    EXPECT_EQ(r.releasedBytes, std::optional<std::uint64_t>(kMax));
    // kMax + 1 from the actions plus 1 for the Completed leftover.
    EXPECT_EQ(r.affectedItemCount, kMax);
    // kMax + 1 from the two actions.
    EXPECT_EQ(r.failedItemCount, kMax);
}

TEST(DeepCleanupRecord, MergeJoinsPartsAndSpansTimes) {
    DeepCleanupOperationDetails first;
    first.cleanup = CleanupOperationDetails{{"a"}, 10, {action(1, 0, 10)}};
    DeepCleanupOperationDetails second;
    second.applicationLeftovers =
        ApplicationLeftoverOperationDetails{{"x", "y"}, 5, {leftover(ApplicationActionStatus::Failed)}};
    OperationRecord stored = build_deep_cleanup_record("op", 100, 200, false, first);
    stored.affectedItemCount = 999;  // stored summaries are never carried over
    auto merged = merge_deep_cleanup_records(stored, build_deep_cleanup_record("op", 150, 300, false, second));
    ASSERT_TRUE(merged.has_value()) << merged.error().message;
    // The merged span covers both steps, from 100 to 300.
    EXPECT_EQ(merged->startedAtMs, 100U);
    EXPECT_EQ(merged->finishedAtMs, 300U);
    // 3 = one rule id from the first step plus two candidate ids from the second.
    EXPECT_EQ(merged->selectedItemCount, 3U);
    // Recomputed from the joined parts rather than the stored 999: one affected cleanup item, one
    // failed leftover, 10 + 5 expected bytes, and warnings for the failure.
    EXPECT_EQ(merged->affectedItemCount, 1U);
    EXPECT_EQ(merged->failedItemCount, 1U);
    EXPECT_EQ(merged->expectedBytes, 15U);
    EXPECT_EQ(merged->outcome, OperationOutcome::CompletedWithWarnings);
    EXPECT_EQ(payload(*merged).cleanup, first.cleanup);
    EXPECT_EQ(payload(*merged).applicationLeftovers, second.applicationLeftovers);

    // Both with a cleanup part: the new one wins.
    DeepCleanupOperationDetails newer;
    newer.cleanup = CleanupOperationDetails{{"b", "c"}, 1, {}};
    auto replaced = merge_deep_cleanup_records(*merged, build_deep_cleanup_record("op", 400, 500, false, newer));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(payload(*replaced).cleanup, newer.cleanup);
    EXPECT_EQ(payload(*replaced).applicationLeftovers, second.applicationLeftovers);
    // The start stays at 100 while the finish moves on to 500.
    EXPECT_EQ(replaced->startedAtMs, 100U);
    EXPECT_EQ(replaced->finishedAtMs, 500U);
}

TEST(DeepCleanupRecord, MergeRefusals) {
    const OperationRecord deep = build_deep_cleanup_record("op", 0, 0, false, {});
    OperationRecord large;
    large.operationId = "op";
    large.category = OperationCategory::LargeFileCleanup;
    large.details = make_operation_details<OperationCategory::LargeFileCleanup>({});
    // A stored record of another category is refused with HistoryFailure.
    auto incompatible = merge_deep_cleanup_records(large, deep);
    ASSERT_FALSE(incompatible.has_value());
    EXPECT_EQ(incompatible.error().message, "deep-cleanup history merge received incompatible details");
    EXPECT_EQ(incompatible.error().code, CoreErrorCode::HistoryFailure);

    // Two steps of the same operation must agree on dryRun.
    auto mode = merge_deep_cleanup_records(deep, build_deep_cleanup_record("op", 0, 0, true, {}));
    ASSERT_FALSE(mode.has_value());
    EXPECT_EQ(mode.error().message, "deep-cleanup history steps disagree on dry-run mode");
}

}  // namespace
}  // namespace sorrelbay::core::history
