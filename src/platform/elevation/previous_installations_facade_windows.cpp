/*
 * Sends both previous-installations requests through the disk-cleanup helper channel, which gets
 * the host and a launcher that starts the privileged helper through one process-wide session slot.
 * Each call builds a new channel runtime, but the state behind it is created once and kept for the
 * life of the process.
 */
#include "platform/elevation/elevation_host_windows.hpp"

#include "platform/elevation/disk_cleanup_helper_channel.hpp"
#include "platform/elevation/elevation_session.hpp"
#include "platform/facade_previous_installations.hpp"

namespace sorrelbay::platform {

namespace {

// The process's one elevation session, reused by every request of this process, and the system
// it runs on.
struct ElevationRuntime {
    elevation::WindowsElevationHost host;
    elevation::ElevationSessionSlot slot;
};

elevation::DiskCleanupHelperRuntime channel_runtime() {
    // This function-local static is constructed on the first call, with initialisation the
    // language makes thread-safe, so every later request reuses the same host and session slot.
    static ElevationRuntime runtime;
    return elevation::DiskCleanupHelperRuntime{
        runtime.host, [](elevation::PrivilegedRequest request, const elevation::LaunchContext& context) {
            return elevation::launch_privileged_process(runtime.slot, runtime.host, std::move(request), context);
        }};
}

}  // namespace

Result<DiskCleanupEstimate, PlatformError> platform_estimate_previous_installations() {
    auto runtime = channel_runtime();
    return elevation::estimate_previous_installations_elevated(runtime);
}

Result<DiskCleanupExecution, PlatformError> platform_execute_previous_installations(
    const util::CancellationCheck& cancellation) {
    auto runtime = channel_runtime();
    return elevation::execute_previous_installations_elevated(runtime, cancellation);
}

}  // namespace sorrelbay::platform
