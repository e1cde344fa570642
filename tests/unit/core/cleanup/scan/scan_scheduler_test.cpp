// The worker budget and the scheduler: never more than four workers, all joined before the call
// returns, per-rule merging and completion, cancellation and worker faults. Most plans use the
// Windows path keys (pure text) with a stand-in measurement, so both targets run them.

#include "core/cleanup/scan/scan_scheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/cleanup/scan/scan_worker_plan.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;
using platform::VolumeDeviceClass;
using platform::VolumeInfo;
using rules::CleanupRuleCategory;
using rules::CompiledCleanupRule;

// Tests plan_scan_worker_count, scan_processor_budget and run_scan_scheduler. Plans are compiled
// with the Windows path-key rules, which treat roots as text. Most tests therefore pass a
// TaskMeasureFunction that writes into the TaskMaps for a task index instead of reading the disk;
// the last test measures real files in a temporary directory. SchedulerRun pairs a sinkless
// reporter with a fresh cancel flag. The tests cover the worker cap, running each task once,
// merging per-task maps into per-rule results, step completion, cancellation and a throwing
// worker.
CompiledCleanupRule rule_of(std::string id, std::vector<fs::path> roots) {
    CompiledCleanupRule rule;
    rule.id = std::move(id);
    rule.roots = std::move(roots);
    rule.category = CleanupRuleCategory::Application;
    rule.evidence = "evidence";
    rule.verified_at = "2026-01-01";
    return rule;
}

// Every rule is marked applicable. A failed compile is recorded as a test failure and an empty
// plan is returned, so the test still runs to its end.
rules::ScanPlan windows_plan(std::vector<CompiledCleanupRule> rules, std::vector<fs::path> volumes = {}) {
    std::vector<bool> applies(rules.size(), true);
    const rules::ScanPlanContext context{rules::windows_path_key_rules(), rules::SourcePlatform::Windows};
    auto plan = rules::compile_scan_plan(std::move(rules), applies, volumes, context);
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
    return plan ? std::move(*plan) : rules::ScanPlan{};
}

// One rule per task: C:\T0, C:\T1, ...
rules::ScanPlan many_tasks(std::size_t count) {
    std::vector<CompiledCleanupRule> rules;
    for (std::size_t i = 0; i < count; ++i) {
        rules.push_back(rule_of("app.t" + std::to_string(i), {fs::path("C:\\T" + std::to_string(i))}));
    }
    return windows_plan(std::move(rules));
}

VolumeInfo volume(std::string mount, VolumeDeviceClass device_class, std::uint64_t parallelism) {
    VolumeInfo info;
    info.mount_point = std::move(mount);
    info.device_class = device_class;
    info.parallelism = parallelism;
    return info;
}

TEST(ScanWorkerPlan, BudgetFollowsTasksProcessorsAndSlowestVolume) {
    const auto ssd = volume("C:\\", VolumeDeviceClass::SolidState, 4);
    // This mount is lowercase while the plan uses D:\\, yet it still matches: the rotational
    // volume's parallelism of 2 caps the mixed plan at 2 workers.
    const auto hdd = volume("d:\\", VolumeDeviceClass::Rotational, 2);
    const auto two_volumes = windows_plan({rule_of("app.c", {"C:\\A"}), rule_of("app.d", {"D:\\B"})},
                                          {"C:\\", "D:\\"});
    const std::vector<VolumeInfo> both{ssd, hdd};
    auto mixed = plan_scan_worker_count(two_volumes, both, 4);
    EXPECT_EQ(mixed.worker_count, 2u);
    // Classes are joined by commas in alphabetical order, not in the order the volumes were given.
    EXPECT_EQ(mixed.device_classes, "rotational,solid_state");

    // With no volume info the plan falls back to one worker and the class unknown.
    auto unlisted = plan_scan_worker_count(two_volumes, {}, 4);
    EXPECT_EQ(unlisted.worker_count, 1u);
    EXPECT_EQ(unlisted.device_classes, "unknown");

    const auto ten = many_tasks(10);
    const std::vector<VolumeInfo> only_ssd{ssd};
    // Ten tasks, an SSD with parallelism 4 and a processor budget of 4 give 4 workers. Three tasks
    // give 3, and a budget of 0 still gives 1.
    EXPECT_EQ(plan_scan_worker_count(ten, only_ssd, scan_processor_budget(16)).worker_count, 4u);
    EXPECT_EQ(plan_scan_worker_count(many_tasks(3), only_ssd, 4).worker_count, 3u);
    EXPECT_EQ(plan_scan_worker_count(ten, only_ssd, 0).worker_count, 1u);

    // An empty plan has no volume to match, so it also gets unknown and one worker.
    const auto none = plan_scan_worker_count(windows_plan({}), only_ssd, 4);
    EXPECT_EQ(none.worker_count, 1u);
    EXPECT_EQ(none.device_classes, "unknown");

    // A count of 0 yields 2 rather than 0, and large counts are capped at 4.
    EXPECT_EQ(scan_processor_budget(0), 2u);
    EXPECT_EQ(scan_processor_budget(1), 1u);
    EXPECT_EQ(scan_processor_budget(64), 4u);
}

// Operation id 7, no sink, and the plan's rule count as total_steps, so completed_steps counts
// rules, not tasks.
struct SchedulerRun {
    ScanProgressReporter reporter;
    util::CancelFlag cancel = util::make_cancel_flag();
    explicit SchedulerRun(const rules::ScanPlan& plan) : reporter(7, nullptr, plan.rules.size()) {}
};

TEST(ScanScheduler, NoTasksGivesZeroedMeasurementsWithoutWorkers) {
    // A rule with no roots makes no root task, so no worker starts and the result is one zeroed
    // total for each rule.
    auto plan = windows_plan({rule_of("app.rootless", {})});
    SchedulerRun run(plan);
    std::atomic<int> calls{0};
    auto result = run_scan_scheduler(plan, run.reporter, run.cancel, 4,
                                     TaskMeasureFunction([&](std::size_t, TaskMaps&) { ++calls; }));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->totals.size(), 1u);
    EXPECT_EQ(result->totals[0], RuleScanTotals{});
    EXPECT_EQ(calls.load(), 0);
}

TEST(ScanScheduler, AtMostFourWorkersEachTaskOnceAllJoined) {
    const auto plan = many_tasks(12);
    SchedulerRun run(plan);
    std::atomic<int> active{0};
    std::atomic<int> peak{0};
    std::atomic<int> finished{0};
    std::vector<std::atomic<int>> seen(12);
    // Tracks the highest number of calls running at once with a compare-and-swap loop; the 3 ms
    // sleep makes the calls overlap.
    TaskMeasureFunction measure = [&](std::size_t index, TaskMaps& maps) {
        const int now = ++active;
        int old = peak.load();
        while (now > old && !peak.compare_exchange_weak(old, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ++seen[index];
        // Bytes are index + 1, so the reporter's found bytes sum to 1 + 2 + ... + 12 = 78.
        maps.totals[index].bytes = index + 1;
        maps.totals[index].file_count = 1;
        --active;
        ++finished;
    };
    // A budget of 16 is asked for, and the peak check shows that at most four workers still run.
    auto result = run_scan_scheduler(plan, run.reporter, run.cancel, 16, measure);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_LE(peak.load(), 4);
    EXPECT_GE(peak.load(), 1);
    EXPECT_EQ(active.load(), 0);      // nothing still running after the return
    EXPECT_EQ(finished.load(), 12);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(seen[i].load(), 1);
        EXPECT_EQ(result->totals[i].bytes, i + 1);
    }
    EXPECT_EQ(run.reporter.completed_steps(), 12u);
    EXPECT_EQ(run.reporter.found_bytes(), 78u);
}

TEST(ScanScheduler, RuleSpanningTasksCompletesOnceWithSummedBytes) {
    // app.wide has roots in three tasks (two of them in one task); app.other shares a task.
    const auto plan = windows_plan({rule_of("app.wide", {"C:\\A", "C:\\A\\x", "D:\\B", "E:\\C"}),
                                    rule_of("app.other", {"D:\\B\\y"})});
    // C:\\A and C:\\A\\x fall into one task and D:\\B\\y joins D:\\B, which leaves three tasks.
    ASSERT_EQ(plan.root_tasks.size(), 3u);
    SchedulerRun run(plan);
    std::atomic<int> tasks_seen{0};
    // Every task writes only to rule 0. The merge sums bytes to 3 × 10 = 30 and the file counts of
    // the shared source path to 3, and it keeps one entry for the repeated empty-directory path.
    TaskMeasureFunction measure = [&](std::size_t, TaskMaps& maps) {
        ++tasks_seen;
        maps.totals[0].bytes = 10;
        maps.sources[0]["C:\\A\\same"] = SourceTotals{std::nullopt, 10, 1};
        maps.empty_directories[0]["C:\\A\\e"] = DirectoryIdentity{1, static_cast<std::uint64_t>(tasks_seen.load())};
    };
    auto result = run_scan_scheduler(plan, run.reporter, run.cancel, 2, measure);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->totals[0].bytes, 30u);
    EXPECT_EQ(result->sources[0].at("C:\\A\\same").file_count, 3u);
    EXPECT_EQ(result->empty_directories[0].size(), 1u);
    // Two steps for two rules, even though app.wide spans three tasks.
    EXPECT_EQ(run.reporter.completed_steps(), 2u);
    EXPECT_EQ(run.reporter.found_items(), 1u);  // app.other found nothing
    EXPECT_EQ(run.reporter.found_bytes(), 30u);
}

TEST(ScanScheduler, CancellationEndsPromptlyWithScanCancelled) {
    const auto plan = many_tasks(40);
    SchedulerRun run(plan);
    std::atomic<int> measured{0};
    TaskMeasureFunction measure = [&](std::size_t, TaskMaps&) {
        // The second call raises the flag. Calls already in flight may still finish, so up to 6
        // calls are allowed with 4 workers.
        if (++measured == 2) run.cancel->store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    auto result = run_scan_scheduler(plan, run.reporter, run.cancel, 4, measure);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kScanCancelled);
    EXPECT_LE(measured.load(), 6);  // no new task starts once the flag is seen
}

TEST(ScanScheduler, CancelledEvenWhenEveryTaskFinished) {
    const auto plan = many_tasks(2);
    SchedulerRun run(plan);
    std::atomic<int> measured{0};
    TaskMeasureFunction measure = [&](std::size_t, TaskMaps&) {
        if (++measured == 2) run.cancel->store(true);
    };
    // With one worker and two tasks, the flag goes up during the last task, and the result is
    // still kScanCancelled rather than the finished measurements.
    auto result = run_scan_scheduler(plan, run.reporter, run.cancel, 1, measure);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kScanCancelled);
}

TEST(ScanScheduler, WorkerFaultIsReportedAndOthersAreJoined) {
    const auto plan = many_tasks(8);
    SchedulerRun run(plan);
    std::atomic<int> active{0};
    TaskMeasureFunction measure = [&](std::size_t index, TaskMaps&) {
        ++active;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --active;
        // Task 3 throws after its sleep. The call must still join every other worker, which active
        // returning to 0 shows, and it reports kScanWorkerFault.
        if (index == 3) throw std::runtime_error("boom");
    };
    auto result = run_scan_scheduler(plan, run.reporter, run.cancel, 4, measure);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kScanWorkerFault);
    EXPECT_EQ(active.load(), 0);
}

TEST(ScanScheduler, MeasuresFixtureTreesEndToEnd) {
    test::TempDir dir;
    std::vector<CompiledCleanupRule> rules;
    for (int i = 0; i < 6; ++i) {
        const fs::path root = dir.path() / ("r" + std::to_string(i));
        fs::create_directories(root / "sub");
        // Rule i gets a.bin of i + 1 bytes and sub/b.bin of 100 bytes, so its totals are {101 + i,
        // 2, 0}.
        test::write_file(root / "a.bin", std::string(static_cast<std::size_t>(i + 1), 'a'));
        test::write_file(root / "sub" / "b.bin", std::string(100, 'b'));
        rules.push_back(rule_of("app.r" + std::to_string(i), {root}));
    }
    std::vector<bool> applies(rules.size(), true);
    auto plan = rules::compile_scan_plan(std::move(rules), applies, {});
    ASSERT_TRUE(plan.has_value());
    SchedulerRun run(*plan);
    // Here CleanupExclusions is passed instead of a measure function, so the files on disk are
    // measured.
    auto result = run_scan_scheduler(*plan, run.reporter, run.cancel, 4, CleanupExclusions{});
    ASSERT_TRUE(result.has_value()) << result.error();
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(result->totals[i], (RuleScanTotals{101 + i, 2, 0}));
    }
    // Six rules with two files each give 12 scanned items.
    EXPECT_EQ(run.reporter.items_scanned(), 12u);
    EXPECT_EQ(run.reporter.completed_steps(), 6u);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
