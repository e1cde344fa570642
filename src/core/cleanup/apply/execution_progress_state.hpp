#pragma once

// The progress of one apply: the planned rules, the validation-stage counters, the rules that
// finished and the running counters of the rule in progress. Every report hands the sink a fresh
// snapshot; only item progress is throttled (one report per 80 ms per rule, the first item of a
// rule always). Used from the service's thread only, so it holds no lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/contract/special_cleaner_group.hpp"
#include "core/cleanup/apply/execution_progress_sink.hpp"
#include "core/cleanup/apply/guarded_entry_deletion.hpp"
#include "core/cleanup/apply/process_guard.hpp"
#include "core/cleanup/requests/progress_throttle.hpp"

namespace sorrelbay::core::cleanup {

// Whole milliseconds from `start` to `now`; 0 when the clock went back.
std::uint64_t elapsed_whole_ms(std::chrono::steady_clock::time_point start,
                               std::chrono::steady_clock::time_point now) noexcept;

class ExecutionProgressState final : public SpecialCleanerProgress {
public:
    // The clock is the monotonic one unless a test gives its own.
    ExecutionProgressState(std::vector<std::string> planned_rule_ids, ExecutionProgressSink& sink,
                           MonotonicClock clock = {});
    ExecutionProgressState(const ExecutionProgressState&) = delete;
    ExecutionProgressState& operator=(const ExecutionProgressState&) = delete;

    // Never throttled. The label is the rule's identifier in words, absent without a rule.
    void report_execution_progress(ExecutionStage stage, std::optional<std::string_view> rule_id);

    // Item path cleared, the rule's counters zero, the item throttle reset; stage cleaning.
    void begin_rule(std::string_view rule_id) override;
    // The completion recorded, then stage cleaning with the rule.
    void complete_rule(const CleanupActionResult& result) override;

    // The rule's counters always follow the item; a report goes out only when the throttle allows.
    void on_cleanup_item_progress(std::string_view rule_id, const std::filesystem::path& item,
                                  const RuleItemCounters& counters);
    void on_cleanup_item_progress(std::string_view rule_id, util::LazyPath& item, const RuleItemCounters& counters);
    // Bound to this state and the rule; the state must outlive it.
    ItemProgressCallback item_progress_callback(std::string rule_id);

    // Clears the rule in progress and adds the result to the finished rules; reports nothing.
    void record_rule_completion_progress(const CleanupActionResult& result);

    // One rule through the validation stage, with what its measure found.
    void record_validated_rule(std::uint64_t file_count, std::uint64_t bytes) noexcept;
    // Every planned rule counts as validated (the special rules are never measured).
    void mark_every_rule_validated() noexcept { validated_rule_count_ = total_rule_count_; }

    std::uint64_t total_rule_count() const noexcept { return total_rule_count_; }
    std::chrono::steady_clock::time_point now() const { return clock_(); }

private:
    ExecutionProgress snapshot(ExecutionStage stage, std::optional<std::string_view> rule_id) const;
    void clear_current_rule() noexcept;

    std::vector<std::string> planned_rule_ids_;
    std::vector<RuleProgress> completed_rule_results_;
    std::optional<std::string> current_item_path_;
    ExecutionProgressSink& sink_;
    MonotonicClock clock_;
    std::chrono::steady_clock::time_point start_;
    ItemProgressThrottle item_throttle_;
    std::uint64_t total_rule_count_ = 0;
    std::uint64_t validated_rule_count_ = 0;
    std::uint64_t completed_rule_count_ = 0;
    std::uint64_t checked_item_count_ = 0;
    std::uint64_t checked_bytes_ = 0;
    std::uint64_t affected_item_count_ = 0;
    std::uint64_t released_bytes_ = 0;
    std::uint64_t current_rule_affected_item_count_ = 0;
    std::uint64_t current_rule_released_bytes_ = 0;
};

}  // namespace sorrelbay::core::cleanup
