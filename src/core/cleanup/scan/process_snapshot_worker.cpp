/*
 * Runs a running-process capture on a thread of its own and hands its result back at most once.
 * The worker and its thread share one heap-allocated Outcome through a shared_ptr, so a detached
 * thread still writes into live memory after the worker is gone. join waits for the thread and
 * sorts the outcome into three cases: the capture threw (result empty), it returned an error, or
 * it returned an index. It logs each case and returns the index only in the last.
 */
#include "core/cleanup/scan/process_snapshot_worker.hpp"

#include <chrono>
#include <utility>

#include "base/logger.hpp"
#include "core/cleanup/scan/scan_log_target.hpp"

namespace sorrelbay::core::cleanup {

ProcessSnapshotWorker::ProcessSnapshotWorker(RunningProcessCapture capture) : outcome_(std::make_shared<Outcome>()) {
    try {
        // The lambda holds its own copy of the shared_ptr and the moved capture. It is noexcept,
        // so anything escaping it would terminate; hence every exception is caught inside.
        thread_ = std::thread([outcome = outcome_, capture = std::move(capture)]() noexcept {
            const auto started = std::chrono::steady_clock::now();
            try {
                auto result = capture();
                outcome->result.emplace(std::move(result));
            } catch (...) {
                // An exception leaves result empty, which join reports as a fault, distinct from a
                // capture that returned an error.
                outcome->result.reset();
            }
            outcome->elapsed_ms = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count());
        });
    } catch (...) {
        // No thread: the scan goes on without a process index.
    }
}

ProcessSnapshotWorker::~ProcessSnapshotWorker() {
    // Not waited for: it finishes on its own with the state it shares.
    if (thread_.joinable()) thread_.detach();
}

std::optional<rules::RunningProcessIndex> ProcessSnapshotWorker::join() {
    // A thread that never started, or one already joined, is not joinable, so every later call
    // returns none without logging.
    if (!thread_.joinable()) return std::nullopt;
    // Joining orders the thread's writes to the outcome before the reads below.
    thread_.join();
    if (!outcome_->result) {
        SORRELBAY_LOG(log::Level::Error, kScanTarget, log::Event("process_snapshot_worker_panicked").text());
        return std::nullopt;
    }
    auto& result = *outcome_->result;
    if (result) {
        SORRELBAY_LOG(log::Level::Debug, kScanTarget,
                      log::Event("process_snapshot_capture_finished").field("elapsed_ms", outcome_->elapsed_ms).text());
        return std::move(*result);
    }
    SORRELBAY_LOG(log::Level::Warn, kScanTarget,
                  log::Event("process_snapshot_capture_failed")
                      .field("elapsed_ms", outcome_->elapsed_ms)
                      .field("error", result.error())
                      .text());
    return std::nullopt;
}

std::optional<rules::RunningProcessIndex> join_process_snapshot_worker(std::unique_ptr<ProcessSnapshotWorker>& slot) {
    if (!slot) return std::nullopt;
    // Moving out of the slot empties it before joining, so a second call sees null and returns
    // none; the worker is destroyed as this function returns.
    auto worker = std::move(slot);
    return worker->join();
}

}  // namespace sorrelbay::core::cleanup
