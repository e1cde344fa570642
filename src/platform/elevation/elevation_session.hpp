#pragma once

// The requesting side of the elevated helper: one session per process, authorised by starting our
// own executable elevated, accepting its loopback connection from the helper process only, and
// checking its hello; then one privileged launch per call over that connection.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/elevation/elevation_host.hpp"
#include "platform/elevation/elevation_protocol.hpp"
#include "platform/elevation/privileged_request.hpp"

namespace sorrelbay::platform::elevation {

inline constexpr std::string_view kElevationLogTarget = "sorrelbay_platform::elevation";

inline constexpr Millis kHelperConnectLimit{120'000};
inline constexpr Millis kAcceptPollInterval{50};
inline constexpr Millis kHelloReadTimeout{2'000};
inline constexpr Millis kSessionIoTimeout{30'000};

struct PrivilegedLaunchError {
    std::uint32_t native_code = 0;
    bool may_have_started = false;
    RejectionReason reason = RejectionReason::Native;
};

// What the caller adds to a launch: the handle values it owns, which a launch answer must not
// name, and a check that ends the wait for the helper's connection when the operation is cancelled.
struct LaunchContext {
    std::span<const std::uint64_t> reserved_handles;
    util::CancellationCheck cancellation;
};

struct OpenElevationSession;
struct ElevationSessionAccess;

// The process's one session and the lock every launch holds for its whole length.
class ElevationSessionSlot {
public:
    ElevationSessionSlot();
    ~ElevationSessionSlot();
    ElevationSessionSlot(const ElevationSessionSlot&) = delete;
    ElevationSessionSlot& operator=(const ElevationSessionSlot&) = delete;

    bool holds_session();

private:
    friend struct ElevationSessionAccess;

    std::mutex mutex_;
    bool poisoned_ = false;
    std::unique_ptr<OpenElevationSession> session_;
};

// Launches one privileged request: reuses the open session after a ping, or authorises a new one
// (up to 120 seconds), then sends the launch and judges the answer. The handle is the launched
// process's, owned by the caller.
Result<std::unique_ptr<ProcessHandle>, PrivilegedLaunchError> launch_privileged_process(
    ElevationSessionSlot& slot, ElevationHost& host, PrivilegedRequest request, const LaunchContext& context = {});

}  // namespace sorrelbay::platform::elevation
