#pragma once

// The core's entry into the Windows system cleanups: the seven rows from one engine scan, and the
// dry run or execution of one rule, turned into a scan row or an action result. The recycle bin,
// the system logs and the Disk Cleanup handler items go to the platform's Disk Cleanup engine;
// previous installations go through the elevated helper.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/contract/scan_result.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/contracts/disk_cleanup.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr const char* kWindowsSystemCleanupLogTarget =
    "sorrelbay_core::cleanup::cleaners::windows_system_cleanup";

// What the cleaner asks of the platform; tests script it.
struct WindowsSystemCleanupServices {
    using Scan = std::function<std::vector<platform::DiskCleanupEstimate>(std::span<const platform::DiskCleanupKind>,
                                                                          const util::CancellationCheck&)>;
    // May answer from the engine's scan cache: the scan preview.
    Scan scan_cached;
    // Always measures afresh: the dry run of one item.
    Scan scan_fresh;
    std::function<platform::DiskCleanupExecution(platform::DiskCleanupKind, const util::CancellationCheck&)> execute;
    std::function<Result<platform::DiskCleanupEstimate, platform::PlatformError>()> estimate_previous_installations;
    std::function<Result<platform::DiskCleanupExecution, platform::PlatformError>(const util::CancellationCheck&)>
        execute_previous_installations;
};

// The engine and the elevated helper of this process.
WindowsSystemCleanupServices system_windows_system_cleanup_services();

// delete for the recycle bin, command for the six others (an unknown identifier included).
CleanupActionKind windows_system_action_kind(std::string_view rule_id) noexcept;

// The row of one estimate; none for a kind outside the table.
std::optional<RuleScanResult> build_windows_system_scan_row(const platform::DiskCleanupEstimate& estimate);

// The seven rows in table order, from one scan that may answer from the engine's cache.
std::vector<RuleScanResult> preview_windows_system_cleanups(const WindowsSystemCleanupServices& services,
                                                            const util::CancellationCheck& cancellation);

// One rule: refused when unknown, blocked when the operation is already cancelled, previewed from
// a fresh estimate in a dry run, executed otherwise.
CleanupActionResult execute_windows_system_cleanup(const WindowsSystemCleanupServices& services,
                                                   std::string_view rule_id, bool dry_run,
                                                   const util::CancelFlag& cancel_flag);

}  // namespace sorrelbay::core::cleanup
