#pragma once

// The running-process index captured on a thread of its own while the scan resolves its rules.
// The scan waits for it at most once; a worker never waited for is left to finish on its own and
// owns everything it touches.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/cleanup/rules/applicability.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup {

using applications::RunningProcessCapture;

class ProcessSnapshotWorker {
public:
    // Starts the capture; a thread that cannot start leaves the slot empty.
    explicit ProcessSnapshotWorker(RunningProcessCapture capture);
    ~ProcessSnapshotWorker();
    ProcessSnapshotWorker(const ProcessSnapshotWorker&) = delete;
    ProcessSnapshotWorker& operator=(const ProcessSnapshotWorker&) = delete;

    // The first call waits for the thread and logs its outcome; later calls return none at once.
    // A fault or a failed capture gives none.
    std::optional<rules::RunningProcessIndex> join();

    bool pending() const noexcept { return thread_.joinable(); }

private:
    struct Outcome {
        std::uint64_t elapsed_ms = 0;
        std::optional<Result<rules::RunningProcessIndex, std::string>> result;  // none: the capture faulted
    };
    std::shared_ptr<Outcome> outcome_;
    std::thread thread_;
};

// The slot form the scan keeps: empty after the first join.
std::optional<rules::RunningProcessIndex> join_process_snapshot_worker(std::unique_ptr<ProcessSnapshotWorker>& slot);

}  // namespace sorrelbay::core::cleanup
