#pragma once

// How many scan workers a plan may use: no more than its tasks, the processor budget, or what the
// slowest kind of volume among its tasks bears (seek-bound and remote media get fewer).

#include <cstdint>
#include <span>
#include <string>

#include "core/cleanup/rules/scan_plan.hpp"
#include "platform/contracts/volumes.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::uint64_t kMaxScanWorkers = 4;

struct ScanWorkerPlan {
    std::uint64_t worker_count = 1;
    std::string device_classes;  // distinct class names in byte order, joined by ","
};

// The reported logical processor count, 2 when the system reports none, at most 4.
std::uint64_t scan_processor_budget(std::uint64_t reported_processors) noexcept;

// `volumes` is the local volume list in its own order, empty when it could not be read.
ScanWorkerPlan plan_scan_worker_count(const rules::ScanPlan& plan, std::span<const platform::VolumeInfo> volumes,
                                      std::uint64_t processor_budget);

}  // namespace sorrelbay::core::cleanup
