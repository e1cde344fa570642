#pragma once

// The requesting side of the privileged disk-cleanup work on previous Windows installations: a
// reply channel of its own (loopback listener, token, named cancellation event), the launch
// through the elevation session, the wait for the launched process and its one reply.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/contracts/disk_cleanup.hpp"
#include "platform/contracts/platform_error.hpp"
#include "platform/elevation/disk_cleanup_helper_reply.hpp"
#include "platform/elevation/elevation_host.hpp"
#include "platform/elevation/elevation_session.hpp"

namespace sorrelbay::platform::elevation {

inline constexpr std::string_view kDiskCleanupHelperLogTarget = "sorrelbay_platform::disk_cleanup_helper";
inline constexpr std::string_view kCancelEventPrefix = "Local\\SorrelBay-DiskCleanup-";

inline constexpr Millis kProcessWaitStep{100};
inline constexpr Millis kReplyReadTimeout{5'000};
inline constexpr Millis kEstimateReplyLimit{900'000};
inline constexpr Millis kHeartbeatInterval{300'000};
// An execution is bounded too: Windows removes even a large previous installation well within
// this, and an unbounded wait would hold the apply forever when the process hangs.
inline constexpr Millis kExecutionReplyLimit{4 * 3'600'000};
// After the cancellation event is set, the process gets this long to answer or end.
inline constexpr Millis kCancellationGrace{60'000};

using PrivilegedLauncher = std::function<Result<std::unique_ptr<ProcessHandle>, PrivilegedLaunchError>(
    PrivilegedRequest, const LaunchContext&)>;

// What a run uses: the system and the way to the elevation session.
struct DiskCleanupHelperRuntime {
    ElevationHost& host;
    PrivilegedLauncher launch;
};

// Reads one reply connection to its end (5-second reads, at most one byte over the limit), closes
// it, then applies the size, decoding and correlation checks.
Result<HelperPayload, PlatformError> read_disk_cleanup_helper_response(std::unique_ptr<LoopbackConnection> connection,
                                                                       std::string_view token);

// One request: channel, launch, wait, reply. The accepted payload, or the error that ended it;
// for an execution every error that ends the wait has `mutation_possible` set.
Result<HelperPayload, PlatformError> run_disk_cleanup_helper(DiskCleanupHelperRuntime& runtime,
                                                             DiskCleanupHelperAction action,
                                                             const util::CancellationCheck& cancellation);

Result<DiskCleanupEstimate, PlatformError> estimate_previous_installations_elevated(DiskCleanupHelperRuntime& runtime);

Result<DiskCleanupExecution, PlatformError> execute_previous_installations_elevated(
    DiskCleanupHelperRuntime& runtime, const util::CancellationCheck& cancellation);

}  // namespace sorrelbay::platform::elevation
