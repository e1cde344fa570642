#pragma once

// The core's way to the platform's inventory of installed applications and to its revision, a
// cheap fingerprint that tells the core when a cached inventory can be reused.

#include <string>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/contracts/applications.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::platform {

// Windows: the uninstall registry in both views of both scopes, the packaged applications, the
// package sources (Scoop, Steam, Chocolatey, winget) reconciled with them, the developer tools on
// the search path, the system drive's file system, the capabilities and the Windows version; fails
// with the capture's text ("windows_application_inventory_cancelled",
// "windows_application_registry_unavailable"). Linux: the developer tools on PATH and no
// applications (incomplete: there is no installed-application source to read).
Result<PlatformApplicationInventory, PlatformError> platform_capture_application_inventory(
    const util::CancellationCheck& cancellation);

// The revision text (windows: the uninstall keys' metadata, the packaged-application repository
// and the package sources' own revision), or an error: on a platform without one, "application
// inventory revision is unavailable on this platform", which makes every capture fresh.
Result<std::string, PlatformError> platform_application_inventory_revision(const util::CancellationCheck& cancellation);

// The linux inventory: the developer tools from the search path, with empty, incomplete
// application, file-system and capability lists and the system version "unknown".
Result<PlatformApplicationInventory, PlatformError> capture_search_path_application_inventory(
    const util::CancellationCheck& cancellation);

inline constexpr const char* kApplicationInventoryCancelled = "application_inventory_cancelled";
inline constexpr const char* kInventoryRevisionUnavailable =
    "application inventory revision is unavailable on this platform";

}  // namespace sorrelbay::platform
