// The cleaner preview thread: its rows on join, the static rows after a fault, nothing when
// inactive, and a stop that ends a preview still running when the worker is dropped.

#include "core/cleanup/scan/cleaner_preview_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/cleanup/contract/special_cleaner_registry.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup {
namespace {

// Each call makes a new operation cancel flag, so tests never share one. The reporter defaults to
// null for tests that do not check progress.
CleanerPreviewInputs inputs_with(std::shared_ptr<ScanProgressReporter> reporter = nullptr) {
    CleanerPreviewInputs inputs;
    inputs.cancel = util::make_cancel_flag();
    inputs.reporter = std::move(reporter);
    return inputs;
}

// The preview body runs on the worker thread, and its measurements must arrive at the reporter
// handed in through the inputs.
TEST(CleanerPreviewWorker, JoinReturnsThePreviewRowsAndForwardsProgress) {
    auto reporter = std::make_shared<ScanProgressReporter>(1, nullptr, 5);
    auto worker = CleanerPreviewWorker::spawn(inputs_with(reporter), [](const CleanerGroupPreviewInput& input) {
        input.report_path("/x");
        // Three items and 300 bytes. The checks after join expect exactly these figures on the
        // reporter, so nothing else is counted along the way.
        input.add_measured("/x", 3, 300);
        RuleScanResult row;
        row.rule_id = "special.one";
        return std::vector<RuleScanResult>{row};
    });
    const auto joined = worker.join();
    ASSERT_EQ(joined.rows.size(), 1u);
    EXPECT_EQ(joined.rows[0].rule_id, "special.one");
    EXPECT_EQ(reporter->items_scanned(), 3u);
    EXPECT_EQ(reporter->bytes_scanned(), 300u);
}

// A preview that throws does not propagate the exception through join. It gives one static row per
// registered special cleaner, and logs a single warning.
TEST(CleanerPreviewWorker, FaultGivesTheStaticRows) {
    test::LogCapture logs("warn");
    auto worker = CleanerPreviewWorker::spawn(inputs_with(), [](const CleanerGroupPreviewInput&)
                                                                  -> std::vector<RuleScanResult> {
        throw std::runtime_error("boom");
    });
    const auto joined = worker.join();
    EXPECT_EQ(joined.rows.size(), list_special_cleaner_rules().size());
    EXPECT_EQ(logs.matching({"cleanup_cleaner_preview_failed", "reason=workerPanicked"}).size(), 1u);
}

// A worker that was never spawned still supports join and gives an empty result.
TEST(CleanerPreviewWorker, InactiveWorkerHasNoRows) {
    auto worker = CleanerPreviewWorker::inactive();
    EXPECT_TRUE(worker.join().rows.empty());
}

// The preview below only returns once its cancellation reads true. ended being true after the
// scope proves that destroying the worker signalled a stop and waited for the thread.
TEST(CleanerPreviewWorker, DroppedWorkerIsStoppedAndWaitedFor) {
    auto inputs = inputs_with();
    const auto cancel = inputs.cancel;
    std::atomic<bool> ended{false};
    {
        auto worker = CleanerPreviewWorker::spawn(std::move(inputs), [&](const CleanerGroupPreviewInput& input) {
            while (!input.cancellation()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = true;
            return std::vector<RuleScanResult>{};
        });
    }
    EXPECT_TRUE(ended.load());
    // The stop on drop is signalled without touching the operation's cancel flag, which stays
    // false.
    EXPECT_FALSE(cancel->load());  // the operation's flag is never written
}

// An operation flag that is set before spawning is visible to the preview through
// input.cancellation().
TEST(CleanerPreviewWorker, OperationCancelReachesThePreview) {
    auto inputs = inputs_with();
    inputs.cancel->store(true);
    auto worker = CleanerPreviewWorker::spawn(std::move(inputs), [](const CleanerGroupPreviewInput& input) {
        RuleScanResult row;
        row.rule_id = input.cancellation() ? "cancelled" : "running";
        return std::vector<RuleScanResult>{row};
    });
    EXPECT_EQ(worker.join().rows.at(0).rule_id, "cancelled");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
