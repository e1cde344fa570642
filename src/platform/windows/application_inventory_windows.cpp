#include "platform/facade_applications.hpp"

namespace sorrelbay::platform {

// The uninstall-registry, packaged-application and package-source capture is not built yet: until
// it is, the inventory holds the developer tools on the search path and an application list
// marked incomplete, so rules never read a missing application as "not installed".
Result<PlatformApplicationInventory, PlatformError> platform_capture_application_inventory(
    const util::CancellationCheck& cancellation) {
    return capture_search_path_application_inventory(cancellation);
}

}  // namespace sorrelbay::platform
