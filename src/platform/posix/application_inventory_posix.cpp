#include "platform/facade_applications.hpp"

namespace sorrelbay::platform {

// Linux has no installed-application registry to read: the inventory is the developer tools on
// PATH, and there is no revision, so nothing is ever reused across captures.
Result<PlatformApplicationInventory, PlatformError> platform_capture_application_inventory(
    const util::CancellationCheck& cancellation) {
    return capture_search_path_application_inventory(cancellation);
}

Result<std::string, PlatformError> platform_application_inventory_revision(const util::CancellationCheck&) {
    return Unexpected(PlatformError(kInventoryRevisionUnavailable, PlatformErrorCode::Unsupported));
}

}  // namespace sorrelbay::platform
