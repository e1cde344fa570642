#include <array>

#include "platform/disk_cleanup_engine.hpp"
#include "platform/elevation/helper_mode.hpp"
#include "platform/windows/disk_cleanup_sources_windows.hpp"

namespace sorrelbay::platform::elevation {

// The helper runs elevated, so the engine measures and purges previous installations through their
// Disk Cleanup handler; its outcome is the reply's payload as it stands.
HelperPayload run_previous_installations_action(DiskCleanupHelperAction action,
                                                const util::CancellationCheck& cancellation) {
    if (action == DiskCleanupHelperAction::Estimate) {
        constexpr std::array<DiskCleanupKind, 1> kinds{DiskCleanupKind::PreviousInstallations};
        const auto estimates = scan_disk_cleanup_kinds_fresh(kinds, cancellation);
        if (estimates.empty()) return HelperError{HelperErrorCode::OperationFailed};
        const auto& estimate = estimates.front();
        return HelperEstimate{estimate.availability, estimate.bytes, estimate.item_count, estimate.elapsed_ms};
    }
    const auto execution = win::execute_previous_installations_in_helper(cancellation);
    return HelperExecution{execution.status, execution.bytes_expected, execution.released_bytes,
                           execution.affected_item_count, execution.failed_item_count};
}

}  // namespace sorrelbay::platform::elevation
