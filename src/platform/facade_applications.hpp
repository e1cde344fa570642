#pragma once

// The core's way to the platform's inventory of installed applications and to its revision, a
// cheap fingerprint that tells the core when a cached inventory can be reused.

#include <string>

#include "core/util/cancellation.hpp"
#include "core/util/result.hpp"
#include "platform/contracts/applications.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::platform {

// Windows: the developer tools on the search path; the registry and packaged-application capture
// is not wired in yet, so the application list is empty and marked incomplete. Linux: the
// developer tools on PATH and no applications (incomplete: there is no installed-application
// source to read). Fails with the capture's text, for example "application_inventory_cancelled".
Result<PlatformApplicationInventory, PlatformError> platform_capture_application_inventory(
    const util::CancellationCheck& cancellation);

// The revision text, or an error: on a platform without one, "application inventory revision is
// unavailable on this platform", which makes every capture fresh.
Result<std::string, PlatformError> platform_application_inventory_revision(const util::CancellationCheck& cancellation);

// The part every target shares: the inventory's developer tools from the search path, with empty,
// incomplete application, file-system and capability lists and the system version "unknown".
Result<PlatformApplicationInventory, PlatformError> capture_search_path_application_inventory(
    const util::CancellationCheck& cancellation);

inline constexpr const char* kApplicationInventoryCancelled = "application_inventory_cancelled";
inline constexpr const char* kInventoryRevisionUnavailable =
    "application inventory revision is unavailable on this platform";

}  // namespace sorrelbay::platform
