#pragma once

// The system's steps of the Windows inventory capture: the registry views, Windows Installer,
// Windows PowerShell, the package sources at the given locations, the volume, the search service
// and the version key.

#include "platform/package_locations.hpp"
#include "platform/windows_inventory_capture.hpp"

namespace sorrelbay::platform::win {

WindowsInventorySystem system_windows_inventory(const PackageSourceLocations& locations);

}  // namespace sorrelbay::platform::win
