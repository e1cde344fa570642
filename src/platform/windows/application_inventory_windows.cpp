#include "platform/facade_applications.hpp"
#include "platform/windows/inventory_revision.hpp"

namespace sorrelbay::platform {

// The uninstall-registry, packaged-application and package-source capture is not built yet: until
// it is, the inventory holds the developer tools on the search path and an application list
// marked incomplete, so rules never read a missing application as "not installed".
Result<PlatformApplicationInventory, PlatformError> platform_capture_application_inventory(
    const util::CancellationCheck& cancellation) {
    return capture_search_path_application_inventory(cancellation);
}

Result<std::string, PlatformError> platform_application_inventory_revision(const util::CancellationCheck& cancellation) {
    // The capture reads no package source yet, so no package-source state can make it stale; the
    // package-source revision takes this place when the capture starts reading them.
    auto revision = win::compute_application_inventory_revision(cancellation, [] { return std::string("none"); });
    if (!revision) return Unexpected(PlatformError(std::move(revision).error(), PlatformErrorCode::OperationFailed));
    return std::move(revision).value();
}

}  // namespace sorrelbay::platform
