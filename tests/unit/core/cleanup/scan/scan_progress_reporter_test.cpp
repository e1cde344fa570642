// The scan's progress counters and their 100 ms emission, with a clock the test moves by hand.

#include "core/cleanup/scan/scan_progress_reporter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace sorrelbay::core::cleanup {
namespace {

// Checks that ScanProgressReporter counts scan work and emits it at most once per 100 ms, using a
// clock the test moves by hand. Fixture gives the reporter a RecordingSink that appends each
// ScanProgress to a shared Recorded under its mutex. It also gives a clock lambda that reads the
// shared atomic now, so each test stores a time first and then calls the reporter. count() and
// last() read that vector under the same lock.
struct Recorded {
    std::mutex mutex;
    std::vector<ScanProgress> reports;
};

// The sink goes to the reporter as a unique_ptr, so it writes through a shared_ptr to Recorded,
// which the fixture keeps for reading the reports afterwards.
class RecordingSink : public ScanProgressSink {
public:
    explicit RecordingSink(std::shared_ptr<Recorded> out) : out_(std::move(out)) {}
    void report(ScanProgress progress) override {
        // Pairs with the locks in count() and last(), so the test thread never reads the vector in
        // the middle of a push.
        std::lock_guard lock(out_->mutex);
        out_->reports.push_back(std::move(progress));
    }

private:
    std::shared_ptr<Recorded> out_;
};

// Only offsets from this value matter: a snapshot taken at kStart + 100 reports elapsed_ms 100.
constexpr std::uint64_t kStart = 1'700'000'000'000;

struct Fixture {
    std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
    // The clock lambda holds its own copy of this shared_ptr, so a store here is what the reporter
    // reads on its next call.
    std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(kStart);
    ScanProgressReporter reporter;

    // Operation id 42 and total_steps come back in every snapshot, and total_steps also caps
    // complete_step.
    explicit Fixture(std::uint64_t total_steps = 10)
        : reporter(42, std::make_unique<RecordingSink>(recorded), total_steps, [n = now] { return n->load(); }) {}
    std::size_t count() {
        std::lock_guard lock(recorded->mutex);
        return recorded->reports.size();
    }
    ScanProgress last() {
        std::lock_guard lock(recorded->mutex);
        return recorded->reports.back();
    }
};

TEST(ScanProgressReporter, EmitsAtMostOncePerHundredMilliseconds) {
    Fixture f;
    f.reporter.record_scanned_file("/a", 10);  // the first update always emits
    EXPECT_EQ(f.count(), 1u);
    f.now->store(kStart + 50);
    // At +50 ms nothing is emitted, yet these 5 bytes are still counted and appear in the next
    // snapshot.
    f.reporter.record_scanned_file("/b", 5);
    EXPECT_EQ(f.count(), 1u);
    f.now->store(kStart + 100);
    f.reporter.report_current_path("/c");
    ASSERT_EQ(f.count(), 2u);
    const auto snapshot = f.last();
    EXPECT_EQ(snapshot.operation_id, 42u);
    // Both files are present, 10 + 5 bytes, so the held-back update was counted and not dropped.
    EXPECT_EQ(snapshot.items_scanned, 2u);
    EXPECT_EQ(snapshot.bytes_scanned, 15u);
    EXPECT_EQ(snapshot.total_steps, 10u);
    EXPECT_EQ(snapshot.elapsed_ms, 100u);
    EXPECT_FALSE(snapshot.current_path.empty());
}

TEST(ScanProgressReporter, ClockGoingBackwardsPausesEmissionAndFinalAlwaysEmits) {
    Fixture f;
    f.now->store(kStart + 1000);
    f.reporter.report_current_path("/a");
    // The report at +1000 set the last emission time; +500 and +1099 are both under +1000 + 100,
    // so neither one emits.
    f.now->store(kStart + 500);
    f.reporter.report_current_path("/b");
    f.now->store(kStart + 1099);
    f.reporter.report_current_path("/c");
    EXPECT_EQ(f.count(), 1u);
    f.reporter.report_final_progress("/done");  // within the interval, emitted anyway
    EXPECT_EQ(f.count(), 2u);
    f.now->store(kStart + 1150);
    f.reporter.report_current_path("/d");  // the final report restarted the interval
    EXPECT_EQ(f.count(), 2u);
}

TEST(ScanProgressReporter, CompleteStepIsBoundedAndCountsFindsOnlyWithBytes) {
    Fixture f(2);
    // Zero bytes completes a step but is not a find.
    f.reporter.complete_step("/a", 0);
    EXPECT_EQ(f.reporter.completed_steps(), 1u);
    EXPECT_EQ(f.reporter.found_items(), 0u);
    f.reporter.complete_step("/b", 300);
    EXPECT_EQ(f.reporter.found_items(), 1u);
    EXPECT_EQ(f.reporter.found_bytes(), 300u);
    f.reporter.complete_step("/c", 700);  // beyond totalSteps: nothing changes
    EXPECT_EQ(f.reporter.completed_steps(), 2u);
    EXPECT_EQ(f.reporter.found_items(), 1u);
    EXPECT_EQ(f.reporter.found_bytes(), 300u);
}

TEST(ScanProgressReporter, RacingCompleteStepsStopAtTotal) {
    Fixture f(8);
    std::vector<std::thread> threads;
    std::atomic<int> calls{0};
    // Four threads share one counter, so together they make exactly 10 calls of 1 byte each
    // against a total of 8. The two calls past the bound must add neither a step nor a find.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (calls.fetch_add(1) < 10) f.reporter.complete_step("/x", 1);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(f.reporter.completed_steps(), 8u);
    EXPECT_EQ(f.reporter.found_items(), 8u);
}

TEST(ScanProgressReporter, AggregateCommitCorrectsAndRollbackRemoves) {
    Fixture f;
    f.reporter.add_scanned_counts("/pre", 5, 50);
    AggregateProgress state;
    f.reporter.add_aggregate_progress(state, "/agg", 1000, 4000);
    EXPECT_EQ(f.reporter.items_scanned(), 1005u);
    // Commit replaces the provisional 1000 items and 4000 bytes: items become 5 + 990 = 995 and
    // bytes 50 + 4100 = 4150.
    f.reporter.commit_aggregate_totals(state, "/agg", 990, 4100);
    EXPECT_TRUE(state.committed);
    EXPECT_EQ(f.reporter.items_scanned(), 995u);
    EXPECT_EQ(f.reporter.bytes_scanned(), 4150u);
    f.reporter.roll_back_aggregate(state);  // committed: stays
    EXPECT_EQ(f.reporter.items_scanned(), 995u);

    AggregateProgress failed;
    f.reporter.add_aggregate_progress(failed, "/agg2", 500, 100);
    // This state was never committed, so rollback takes back its 500 items and 100 bytes, which
    // returns the counters to 995 and 4150.
    f.reporter.roll_back_aggregate(failed);
    EXPECT_EQ(f.reporter.items_scanned(), 995u);
    EXPECT_EQ(f.reporter.bytes_scanned(), 4150u);
}

TEST(ScanProgressReporter, SaturatingAtomicsStopAtTheEnds) {
    std::atomic<std::uint64_t> counter{5};
    // 5 - 9 would wrap below zero, so the helper stops at 0; on the way up it stops at UINT64_MAX.
    atomic_saturating_sub(counter, 9);
    EXPECT_EQ(counter.load(), 0u);
    counter.store(UINT64_MAX - 1);
    atomic_saturating_add(counter, 10);
    EXPECT_EQ(counter.load(), UINT64_MAX);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
