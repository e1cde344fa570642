#pragma once

// The core's way to the previous Windows installation, which only an elevated process can
// measure or remove: both calls go through the elevated helper.

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/contracts/disk_cleanup.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::platform {

Result<DiskCleanupEstimate, PlatformError> platform_estimate_previous_installations();

Result<DiskCleanupExecution, PlatformError> platform_execute_previous_installations(
    const util::CancellationCheck& cancellation);

inline constexpr const char* kPreviousInstallationsUnsupported =
    "previous installations are unavailable on this platform";

}  // namespace sorrelbay::platform
