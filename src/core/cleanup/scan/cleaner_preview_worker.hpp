#pragma once

// The specialised cleaners preview their groups on one background thread while the scan workers
// measure the rule roots. A thread that cannot start or that faults leaves the registry's static
// rows in its place; a worker dropped without a join is stopped and waited for.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/cleanup/contract/special_cleaner_group.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "core/cleanup/scan/scan_progress_reporter.hpp"
#include "core/cleanup/contract/scan_result.hpp"
#include "base/cancellation.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::string_view kCleanerPreviewThreadName = "sorrelbay-cleaner-preview";

// Everything the thread owns a share or a copy of.
struct CleanerPreviewInputs {
    std::shared_ptr<const applications::ApplicationInventory> catalog;  // none: the empty catalog
    std::vector<std::string> project_roots;
    bool deep_discovery = false;
    CleanupExclusions exclusions;
    util::CancelFlag cancel;
    std::shared_ptr<ScanProgressReporter> reporter;
};

using CleanerGroupPreview = std::function<std::vector<RuleScanResult>(const CleanerGroupPreviewInput& input)>;

struct CleanerPreviewJoin {
    std::vector<RuleScanResult> rows;
    std::uint64_t worker_elapsed_ms = 0;
    std::uint64_t wait_ms = 0;
};

class CleanerPreviewWorker {
public:
    static CleanerPreviewWorker spawn(CleanerPreviewInputs inputs);
    static CleanerPreviewWorker spawn(CleanerPreviewInputs inputs, CleanerGroupPreview preview);
    static CleanerPreviewWorker inactive();

    CleanerPreviewWorker(CleanerPreviewWorker&&) noexcept = default;
    CleanerPreviewWorker& operator=(CleanerPreviewWorker&&) = delete;
    CleanerPreviewWorker(const CleanerPreviewWorker&) = delete;
    CleanerPreviewWorker& operator=(const CleanerPreviewWorker&) = delete;
    ~CleanerPreviewWorker();

    // Inactive: no rows. A worker whose thread failed to start or faulted: the static rows.
    CleanerPreviewJoin join();

private:
    struct Shared {
        std::atomic<bool> stop{false};
        std::vector<RuleScanResult> rows;
        bool faulted = false;
    };
    CleanerPreviewWorker(bool active, std::chrono::steady_clock::time_point started);
    void stop();

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::chrono::steady_clock::time_point started_;
    bool active_ = false;
};

}  // namespace sorrelbay::core::cleanup
