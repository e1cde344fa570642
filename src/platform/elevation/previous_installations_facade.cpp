#include "platform/facade_previous_installations.hpp"

namespace sorrelbay::platform {

// Answers unsupported until the elevated helper channel is wired in; never launches anything.
Result<DiskCleanupEstimate, PlatformError> platform_estimate_previous_installations() {
    return Unexpected(PlatformError(kPreviousInstallationsUnsupported, PlatformErrorCode::Unsupported));
}

Result<DiskCleanupExecution, PlatformError> platform_execute_previous_installations(const util::CancellationCheck&) {
    return Unexpected(PlatformError(kPreviousInstallationsUnsupported, PlatformErrorCode::Unsupported));
}

}  // namespace sorrelbay::platform
