#pragma once

// The read-only scan behind `clean`: one cleanup_scan operation that resolves the rules, decides
// where they apply, measures the plan on the scan workers while the specialised cleaners preview
// on their own thread, and assembles the scan result. Nothing on disk changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/cleanup/scan/cleaner_preview_worker.hpp"
#include "core/cleanup/rules/custom_rule.hpp"
#include "core/cleanup/scan/process_snapshot_worker.hpp"
#include "core/cleanup/rules/applicability.hpp"
#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/scan/scan_progress.hpp"
#include "core/cleanup/contract/scan_result.hpp"
#include "core/shared/core_error.hpp"
#include "platform/contracts/platform_error.hpp"
#include "platform/contracts/volumes.hpp"

namespace sorrelbay::core::cleanup {

// What the scan asks of the machine; tests substitute their own.
struct ScanDriverServices {
    std::function<rules::ApplicationInventory()> capture_application_catalog;
    RunningProcessCapture capture_process_index;
    std::function<Result<platform::VolumeInfo, platform::PlatformError>()> system_volume;
    std::function<Result<std::vector<platform::VolumeInfo>, platform::PlatformError>()> list_volumes;
    std::function<std::uint64_t()> processor_count;  // 0 when unknown
    std::function<Result<std::vector<rules::CompiledCleanupRule>, std::string>(
        const std::vector<CustomCleanupRule>& active_rules, bool include_standard_rules)>
        assemble_rules;
    CleanerGroupPreview preview;
};

ScanDriverServices default_scan_driver_services();

CoreResult<CleanupScanResult> run_cleanup_scan(std::vector<std::string> project_roots, bool deep_project_discovery,
                                               std::vector<CustomCleanupRule> custom_rules,
                                               bool include_standard_rules, std::vector<std::string> excluded_paths,
                                               std::unique_ptr<ScanProgressSink> progress_sink);
CoreResult<CleanupScanResult> run_cleanup_scan(std::vector<std::string> project_roots, bool deep_project_discovery,
                                               std::vector<CustomCleanupRule> custom_rules,
                                               bool include_standard_rules, std::vector<std::string> excluded_paths,
                                               std::unique_ptr<ScanProgressSink> progress_sink,
                                               const ScanDriverServices& services);

}  // namespace sorrelbay::core::cleanup
