/*
 * Tracks the progress of one apply and turns every change into a full `ExecutionProgress` snapshot
 * for the sink. `begin_rule` clears the per-rule counters, item callbacks overwrite them and
 * report through a throttle, and `complete_rule` folds the rule's final result into the running
 * totals and the list of finished rules. `record_validated_rule` counts the validation stage
 * separately. Rule counts are capped at the planned total, and byte and item totals are added with
 * saturation.
 */
#include "core/cleanup/apply/execution_progress_state.hpp"

#include <algorithm>
#include <utility>

#include "core/cleanup/requests/rule_words.hpp"
#include "core/shared/path_text.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

std::uint64_t elapsed_whole_ms(std::chrono::steady_clock::time_point start,
                               std::chrono::steady_clock::time_point now) noexcept {
    // An injected clock can return an earlier time than `start`, so that case reads as 0.
    // `duration_cast` truncates, so 1.9 ms gives 1.
    if (now <= start) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

// This relies on declaration order: `clock_` is declared before `start_` and `planned_rule_ids_`
// before `total_rule_count_`. Because of that, the start time comes from the chosen clock and the
// total comes from the moved-in member, not the emptied parameter.
ExecutionProgressState::ExecutionProgressState(std::vector<std::string> planned_rule_ids, ExecutionProgressSink& sink,
                                               MonotonicClock clock)
    : planned_rule_ids_(std::move(planned_rule_ids)),
      sink_(sink),
      clock_(clock ? std::move(clock) : MonotonicClock([] { return std::chrono::steady_clock::now(); })),
      start_(clock_()),
      total_rule_count_(planned_rule_ids_.size()) {
    completed_rule_results_.reserve(planned_rule_ids_.size());
}

ExecutionProgress ExecutionProgressState::snapshot(ExecutionStage stage,
                                                   std::optional<std::string_view> rule_id) const {
    ExecutionProgress progress;
    progress.stage = stage;
    progress.planned_rule_ids = planned_rule_ids_;
    if (rule_id) progress.current_rule_id = std::string(*rule_id);
    progress.current_item_path = current_item_path_;
    progress.current_rule_affected_item_count = current_rule_affected_item_count_;
    progress.current_rule_released_bytes = current_rule_released_bytes_;
    progress.completed_rule_results = completed_rule_results_;
    progress.validated_rule_count = validated_rule_count_;
    progress.completed_rule_count = completed_rule_count_;
    progress.total_rule_count = total_rule_count_;
    progress.checked_item_count = checked_item_count_;
    progress.checked_bytes = checked_bytes_;
    // Finished rules' totals plus the rule in progress. For example, 3 finished items and 2
    // current items give 5. Nothing is counted twice because completion clears the current
    // counters before adding the result.
    progress.affected_item_count = util::saturating_add(affected_item_count_, current_rule_affected_item_count_);
    progress.released_bytes = util::saturating_add(released_bytes_, current_rule_released_bytes_);
    // Elapsed time is read fresh from the clock on every snapshot, throttled or not.
    progress.elapsed_ms = elapsed_whole_ms(start_, clock_());
    return progress;
}

void ExecutionProgressState::report_execution_progress(ExecutionStage stage, std::optional<std::string_view> rule_id) {
    std::optional<std::string> label;
    // A label is only computed when there is a rule id; otherwise the sink gets none.
    if (rule_id) label = rule_id_to_words(*rule_id);
    sink_.report(snapshot(stage, rule_id), std::move(label));
}

void ExecutionProgressState::clear_current_rule() noexcept {
    current_item_path_.reset();
    current_rule_affected_item_count_ = 0;
    current_rule_released_bytes_ = 0;
    // The throttle is reset along with the counters so a new rule's first item is reported.
    item_throttle_.reset();
}

void ExecutionProgressState::begin_rule(std::string_view rule_id) {
    clear_current_rule();
    report_execution_progress(ExecutionStage::cleaning, rule_id);
}

void ExecutionProgressState::complete_rule(const CleanupActionResult& result) {
    // The completion is recorded before the report so that the snapshot already includes this
    // rule's result and shows zero for current-rule counters.
    record_rule_completion_progress(result);
    report_execution_progress(ExecutionStage::cleaning, result.rule_id);
}

void ExecutionProgressState::on_cleanup_item_progress(std::string_view rule_id, const std::filesystem::path& item,
                                                      const RuleItemCounters& counters) {
    // Wraps an already known path so both overloads share one code path.
    util::LazyPath ready(item);
    on_cleanup_item_progress(rule_id, ready, counters);
}

void ExecutionProgressState::on_cleanup_item_progress(std::string_view rule_id, util::LazyPath& item,
                                                      const RuleItemCounters& counters) {
    // The counters are stored before the throttle check, so items that are not reported still
    // update what the next snapshot shows. The display path is only computed when a report
    // actually goes out.
    current_rule_affected_item_count_ = counters.affected_item_count;
    current_rule_released_bytes_ = counters.released_bytes;
    if (!item_throttle_.try_claim(clock_())) return;
    current_item_path_ = display_path_text(item.get());
    report_execution_progress(ExecutionStage::cleaning, rule_id);
}

ItemProgressCallback ExecutionProgressState::item_progress_callback(std::string rule_id) {
    // Captures `this` by pointer and the rule id by value, so the callback must not be called
    // after this state is destroyed.
    return [this, rule_id = std::move(rule_id)](util::LazyPath& item, const RuleItemCounters& counters) {
        on_cleanup_item_progress(rule_id, item, counters);
    };
}

void ExecutionProgressState::record_rule_completion_progress(const CleanupActionResult& result) {
    clear_current_rule();
    // Capped at the planned total. With 2 planned rules, a third completion leaves the count at 2.
    completed_rule_count_ = std::min(total_rule_count_, util::saturating_add(completed_rule_count_, 1));
    // The totals use the result's final counts, not the per-rule counters that were just cleared.
    util::saturating_accumulate(affected_item_count_, result.affected_item_count);
    util::saturating_accumulate(released_bytes_, result.released_bytes);
    completed_rule_results_.push_back(
        RuleProgress{result.rule_id, result.status, result.affected_item_count, result.released_bytes});
}

void ExecutionProgressState::record_validated_rule(std::uint64_t file_count, std::uint64_t bytes) noexcept {
    // Capped at the total in the same way. The item and byte counts come from the rule's measure.
    validated_rule_count_ = std::min(total_rule_count_, util::saturating_add(validated_rule_count_, 1));
    util::saturating_accumulate(checked_item_count_, file_count);
    util::saturating_accumulate(checked_bytes_, bytes);
}

}  // namespace sorrelbay::core::cleanup
