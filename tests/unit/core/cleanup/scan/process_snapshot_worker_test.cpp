// The process-snapshot thread: joined at most once, its fault and its failure give no index.

#include "core/cleanup/scan/process_snapshot_worker.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup {
namespace {

// The closure runs on the worker's own thread; the index it returns comes back only through the
// join, which takes the worker out of its slot.
TEST(ProcessSnapshotWorker, FirstJoinWaitsAndLaterJoinsFindTheSlotEmpty) {
    auto slot = std::make_unique<ProcessSnapshotWorker>([] {
        rules::RunningProcessIndex index;
        index.process_count = 3;
        return Result<rules::RunningProcessIndex, std::string>(std::move(index));
    });
    // The first join blocks until the closure has returned and leaves the slot null, so the later
    // join has no worker to wait on and yields no index.
    auto first = join_process_snapshot_worker(slot);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->process_count, 3u);
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(join_process_snapshot_worker(slot).has_value());
}

// An error the closure returns and an exception it throws both end as an empty optional at join,
// each logged once under its own event; capturing at debug level catches both lines.
TEST(ProcessSnapshotWorker, FailureAndFaultGiveNoIndexWithOneLineEach) {
    test::LogCapture logs("debug");
    auto failing = std::make_unique<ProcessSnapshotWorker>(
        [] { return Result<rules::RunningProcessIndex, std::string>(Unexpected(std::string("no snapshot"))); });
    EXPECT_FALSE(join_process_snapshot_worker(failing).has_value());
    auto faulting = std::make_unique<ProcessSnapshotWorker>(
        []() -> Result<rules::RunningProcessIndex, std::string> { throw std::runtime_error("boom"); });
    EXPECT_FALSE(join_process_snapshot_worker(faulting).has_value());
    EXPECT_EQ(logs.matching({"process_snapshot_capture_failed", "error=", "no snapshot"}).size(), 1u);
    EXPECT_EQ(logs.matching({"process_snapshot_worker_panicked"}).size(), 1u);
}

// Dropping the slot without any join leaves the thread's end to the worker's destructor; reaching
// SUCCEED shows that destruction returned.
TEST(ProcessSnapshotWorker, UnjoinedWorkerFinishesOnItsOwn) {
    auto slot = std::make_unique<ProcessSnapshotWorker>(
        [] { return Result<rules::RunningProcessIndex, std::string>(rules::RunningProcessIndex{}); });
    slot.reset();  // must neither block forever nor terminate
    SUCCEED();
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
