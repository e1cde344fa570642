#pragma once

// Measures the root tasks of a scan plan on up to four workers and folds their results into one
// set of per-rule measurements. Workers claim tasks in plan order through one shared counter and
// hand each result through a channel bounded by the worker count; all of them have ended before
// the call returns.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/cleanup/requests/exclusions.hpp"
#include "core/cleanup/scan/root_task_measurement.hpp"
#include "core/cleanup/rules/scan_plan.hpp"
#include "core/cleanup/scan/scan_measurements.hpp"
#include "core/cleanup/scan/scan_progress_reporter.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::string_view kScanWorkerFault = "cleanup scan worker terminated unexpectedly";
inline constexpr std::string_view kScanCancelled = "scan cancelled";
inline constexpr std::string_view kScanIncompletePrefix = "cleanup scan incomplete: expected ";
inline constexpr std::string_view kScanWorkerStartFailed = "cleanup scan workers could not be started";
// Thread name of every scan worker.
inline constexpr std::string_view kScanWorkerThreadName = "sorrelbay-scan";

// Measures one task into empty maps; called on a worker thread.
using TaskMeasureFunction = std::function<void(std::size_t task_index, TaskMaps& maps)>;

// The measurement of root tasks on the given file system and aggregate.
TaskMeasureFunction root_task_measure(const rules::ScanPlan& plan, ScanProgressReporter& reporter,
                                      const std::atomic<bool>& cancel, const CleanupExclusions& exclusions,
                                      platform::DeletionFileSystem& fs, CleanupAggregateFunction aggregate);

// Fails with the fault, cancellation or incomplete text; no partial measurements come back with an
// error. The cancel flag is read, never written.
Result<ScanMeasurements, std::string> run_scan_scheduler(const rules::ScanPlan& plan, ScanProgressReporter& reporter,
                                                         const util::CancelFlag& cancel, std::uint64_t worker_count,
                                                         const CleanupExclusions& exclusions);
Result<ScanMeasurements, std::string> run_scan_scheduler(const rules::ScanPlan& plan, ScanProgressReporter& reporter,
                                                         const util::CancelFlag& cancel, std::uint64_t worker_count,
                                                         const TaskMeasureFunction& measure);

}  // namespace sorrelbay::core::cleanup
