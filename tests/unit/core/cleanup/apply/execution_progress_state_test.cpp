// The apply's progress state: item reports throttled per rule, totals that include the running
// rule, counters that saturate and never pass the planned rule count.

#include "core/cleanup/apply/execution_progress_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "core/cleanup/requests/rule_words.hpp"
#include "unit/core/cleanup/apply/recording_execution_sink.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Fixture {
    RecordingExecutionSink sink;
    Clock::time_point now{std::chrono::seconds(1000)};
    ExecutionProgressState state{{"dev.a-cache", "dev.b-cache"}, sink, [this] { return now; }};
};

RuleItemCounters counters_of(std::uint64_t affected, std::uint64_t released) {
    RuleItemCounters counters;
    counters.affected_item_count = affected;
    counters.released_bytes = released;
    return counters;
}

CleanupActionResult completed(std::string id, std::uint64_t affected, std::uint64_t released) {
    CleanupActionResult result;
    result.rule_id = std::move(id);
    result.status = CleanupActionStatus::completed;
    result.affected_item_count = affected;
    result.released_bytes = released;
    return result;
}

TEST(ExecutionProgressState, ItemReportsAreThrottledPerRule) {
    Fixture f;
    f.state.begin_rule("dev.a-cache");
    ASSERT_EQ(f.sink.reports.size(), 1u);
    EXPECT_FALSE(f.sink.reports[0].progress.current_item_path.has_value());

    // Each step: time since the previous item, whether a report goes out.
    struct Step {
        std::chrono::milliseconds advance;
        bool reported;
    };
    const Step steps[] = {
        {0ms, true},     // the first item of a rule, always
        {10ms, false},   // 10 ms after the report
        {69ms, false},   // 79 ms
        {1ms, true},     // 80 ms
        {-50ms, false},  // a clock reading earlier than the last report counts as no time
        {79ms, false},   // 29 ms after the report by the clock
        {60ms, true},
    };
    std::uint64_t item = 0;
    for (const auto& step : steps) {
        f.now += step.advance;
        ++item;
        const std::size_t before = f.sink.reports.size();
        f.state.on_cleanup_item_progress("dev.a-cache", "/cache/item-" + std::to_string(item),
                                         counters_of(item, item * 10));
        EXPECT_EQ(f.sink.reports.size() - before, step.reported ? 1u : 0u) << "item " << item;
    }
    // A report carries the exact running counters and the item that triggered it.
    const auto& last = f.sink.reports.back().progress;
    EXPECT_EQ(last.stage, ExecutionStage::cleaning);
    EXPECT_EQ(last.current_rule_id, "dev.a-cache");
    EXPECT_EQ(last.current_item_path, "/cache/item-7");
    EXPECT_EQ(last.current_rule_affected_item_count, 7u);
    EXPECT_EQ(last.current_rule_released_bytes, 70u);
    EXPECT_EQ(f.sink.reports[2].progress.current_item_path, "/cache/item-4");
    EXPECT_EQ(f.sink.reports[2].progress.current_rule_affected_item_count, 4u);

    // The counters follow an unreported item too, and a completion resets the throttle: the next
    // rule's first item goes out at once.
    f.state.on_cleanup_item_progress("dev.a-cache", "/cache/item-8", counters_of(8, 80));
    f.state.report_execution_progress(ExecutionStage::cleaning, "dev.a-cache");
    EXPECT_EQ(f.sink.reports.back().progress.affected_item_count, 8u);
    EXPECT_EQ(f.sink.reports.back().progress.current_item_path, "/cache/item-7");
    f.state.complete_rule(completed("dev.a-cache", 8, 80));
    f.state.begin_rule("dev.b-cache");
    const std::size_t before = f.sink.reports.size();
    f.state.on_cleanup_item_progress("dev.b-cache", "/other/x", counters_of(1, 1));
    EXPECT_EQ(f.sink.reports.size(), before + 1);
}

TEST(ExecutionProgressState, TotalsIncludeTheRunningRuleUntilItCompletes) {
    Fixture f;
    f.state.begin_rule("dev.a-cache");
    f.state.on_cleanup_item_progress("dev.a-cache", "/a", counters_of(3, 300));
    const auto& during = f.sink.reports.back().progress;
    EXPECT_EQ(during.affected_item_count, 3u);
    EXPECT_EQ(during.released_bytes, 300u);

    f.now += 25ms;
    f.state.complete_rule(completed("dev.a-cache", 4, 400));
    const auto& after = f.sink.reports.back();
    EXPECT_EQ(after.progress.stage, ExecutionStage::cleaning);
    EXPECT_EQ(after.progress.current_rule_id, "dev.a-cache");
    EXPECT_FALSE(after.progress.current_item_path.has_value());
    EXPECT_EQ(after.progress.current_rule_affected_item_count, 0u);
    EXPECT_EQ(after.progress.affected_item_count, 4u);
    EXPECT_EQ(after.progress.released_bytes, 400u);
    EXPECT_EQ(after.progress.completed_rule_count, 1u);
    EXPECT_EQ(after.progress.elapsed_ms, 25u);
    ASSERT_EQ(after.progress.completed_rule_results.size(), 1u);
    EXPECT_EQ(after.progress.completed_rule_results[0].rule_id, "dev.a-cache");
    EXPECT_EQ(after.progress.completed_rule_results[0].status, CleanupActionStatus::completed);
    EXPECT_EQ(after.progress.completed_rule_results[0].released_bytes, 400u);
    EXPECT_EQ(after.label, rule_id_to_words("dev.a-cache"));
}

TEST(ExecutionProgressState, CountersSaturateAndStayWithinThePlan) {
    Fixture f;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    f.state.record_validated_rule(kMax, kMax - 1);
    f.state.record_validated_rule(5, 5);
    f.state.record_validated_rule(1, 1);  // more than the two planned rules
    for (int i = 0; i < 3; ++i) f.state.record_rule_completion_progress(completed("x", kMax, kMax - 2));
    f.state.begin_rule("dev.b-cache");
    f.state.on_cleanup_item_progress("dev.b-cache", "/b", counters_of(kMax, kMax));
    const auto& p = f.sink.reports.back().progress;
    EXPECT_EQ(p.validated_rule_count, 2u);
    EXPECT_EQ(p.checked_item_count, kMax);
    EXPECT_EQ(p.checked_bytes, kMax);
    EXPECT_EQ(p.completed_rule_count, 2u);
    EXPECT_EQ(p.total_rule_count, 2u);
    EXPECT_EQ(p.affected_item_count, kMax);
    EXPECT_EQ(p.released_bytes, kMax);
    EXPECT_EQ(p.completed_rule_results.size(), 3u);
}

TEST(ExecutionProgressState, ReportWithoutRuleHasNoRuleAndNoLabel) {
    Fixture f;
    f.now -= 5s;  // before the state's start: no time has passed
    f.state.report_execution_progress(ExecutionStage::finalizing, std::nullopt);
    const auto& report = f.sink.reports.back();
    EXPECT_EQ(report.progress.stage, ExecutionStage::finalizing);
    EXPECT_FALSE(report.progress.current_rule_id.has_value());
    EXPECT_FALSE(report.label.has_value());
    EXPECT_EQ(report.progress.elapsed_ms, 0u);
    EXPECT_EQ(report.progress.planned_rule_ids, (std::vector<std::string>{"dev.a-cache", "dev.b-cache"}));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
