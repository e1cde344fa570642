#pragma once

// The Disk Cleanup engine: estimates a list of Windows system kinds (answering from the scan cache
// when allowed) and executes one kind, measuring before and after. It never fails as a call:
// every problem becomes an availability or a status with counters, and its log events. A kind
// outside the table is Limited in a scan and Failed in an execution; so is previous
// installations in the plain execution, which only the elevated helper runs.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/cancellation.hpp"
#include "platform/contracts/disk_cleanup.hpp"
#include "platform/disk_cleanup_scan_cache.hpp"
#include "platform/disk_cleanup_sources.hpp"

namespace sorrelbay::platform {

class DiskCleanupEngine {
public:
    DiskCleanupEngine(DiskCleanupSources& sources, DiskCleanupScanCache& cache) : sources_(sources), cache_(cache) {}

    // One estimate per requested kind, in request order (a kind requested twice stands twice).
    std::vector<DiskCleanupEstimate> scan(std::span<const DiskCleanupKind> kinds,
                                          const util::CancellationCheck& cancellation, bool allow_cached);
    // Empties the scan cache first, whatever the kind.
    DiskCleanupExecution execute(DiskCleanupKind kind, const util::CancellationCheck& cancellation);
    // Previous installations through their handler: the elevated helper's own run, which the plain
    // execution above never does.
    DiskCleanupExecution execute_previous_installations_in_helper(const util::CancellationCheck& cancellation);

private:
    DiskCleanupEstimate scan_recycle_bin(const util::CancellationCheck& cancellation);
    DiskCleanupEstimate scan_system_logs(const util::CancellationCheck& cancellation);
    // None when the process is elevated: the kind is then measured through its handler.
    std::optional<DiskCleanupEstimate> scan_previous_installations_without_handler();
    DiskCleanupEstimate scan_disk_cleanup_handler(DiskCleanupHandlerSession& session, std::string_view volume,
                                                  DiskCleanupKind kind, const util::CancellationCheck& cancellation);

    DiskCleanupExecution execute_recycle_bin(const util::CancellationCheck& cancellation);
    DiskCleanupExecution execute_system_logs(const util::CancellationCheck& cancellation);
    DiskCleanupExecution execute_handler_kind(DiskCleanupKind kind, const util::CancellationCheck& cancellation);

    DiskCleanupSources& sources_;
    DiskCleanupScanCache& cache_;
};

// The engine of this process: the machine's sources and the process-wide scan cache. On linux
// there is nothing of these kinds: every scan answers NotApplicable and every execution Failed.
std::vector<DiskCleanupEstimate> scan_disk_cleanup_kinds(std::span<const DiskCleanupKind> kinds,
                                                         const util::CancellationCheck& cancellation,
                                                         bool allow_cached);
DiskCleanupExecution execute_disk_cleanup_kind(DiskCleanupKind kind, const util::CancellationCheck& cancellation);

inline std::vector<DiskCleanupEstimate> scan_disk_cleanup_kinds_cached(std::span<const DiskCleanupKind> kinds,
                                                                       const util::CancellationCheck& cancellation) {
    return scan_disk_cleanup_kinds(kinds, cancellation, true);
}

inline std::vector<DiskCleanupEstimate> scan_disk_cleanup_kinds_fresh(std::span<const DiskCleanupKind> kinds,
                                                                      const util::CancellationCheck& cancellation) {
    return scan_disk_cleanup_kinds(kinds, cancellation, false);
}

}  // namespace sorrelbay::platform
