#include "platform/facade_previous_installations.hpp"

namespace sorrelbay::platform {

// There is no previous Windows installation to measure or remove here.
Result<DiskCleanupEstimate, PlatformError> platform_estimate_previous_installations() {
    return Unexpected(PlatformError(kPreviousInstallationsUnsupported, PlatformErrorCode::Unsupported));
}

Result<DiskCleanupExecution, PlatformError> platform_execute_previous_installations(const util::CancellationCheck&) {
    return Unexpected(PlatformError(kPreviousInstallationsUnsupported, PlatformErrorCode::Unsupported));
}

}  // namespace sorrelbay::platform
