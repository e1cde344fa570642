#include "platform/elevation/helper_mode.hpp"

namespace sorrelbay::platform::elevation {

// The Disk Cleanup engine that measures and purges previous installations is not part of this
// build yet; until it is, the privileged process answers the protocol's failure, never a result.
HelperPayload run_previous_installations_action(DiskCleanupHelperAction, const util::CancellationCheck&) {
    return HelperError{HelperErrorCode::OperationFailed};
}

}  // namespace sorrelbay::platform::elevation
