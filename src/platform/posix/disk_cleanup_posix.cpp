#include "platform/disk_cleanup_engine.hpp"

namespace sorrelbay::platform {

// No recycle bin, Windows log folder or Disk Cleanup handler exists here: nothing of these kinds
// is on this machine, and nothing can be cleaned.
std::vector<DiskCleanupEstimate> scan_disk_cleanup_kinds(std::span<const DiskCleanupKind> kinds,
                                                         const util::CancellationCheck&, bool) {
    std::vector<DiskCleanupEstimate> estimates;
    for (const auto kind : kinds) {
        estimates.push_back(DiskCleanupEstimate{0, 0, 0, kind, DiskCleanupAvailability::NotApplicable});
    }
    return estimates;
}

DiskCleanupExecution execute_disk_cleanup_kind(DiskCleanupKind kind, const util::CancellationCheck&) {
    DiskCleanupExecution execution;
    execution.kind = kind;
    execution.status = DiskCleanupExecutionStatus::Failed;
    execution.failed_item_count = 1;
    return execution;
}

}  // namespace sorrelbay::platform
