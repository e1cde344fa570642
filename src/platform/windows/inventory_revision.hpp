#pragma once

// A cheap fingerprint of the machine's installed-application state: the uninstall registry keys'
// metadata in the four views, the packaged-application repository key, and the package sources'
// own revision. Only key metadata is read: no value, no child command.

#include <functional>
#include <string>

#include "base/cancellation.hpp"
#include "base/result.hpp"

namespace sorrelbay::platform::win {

inline constexpr const char* kInventoryRevisionCancelled = "windows_application_inventory_revision_cancelled";

// The revision as 64 lower-case hexadecimal digits, or "windows_application_inventory_revision_
// cancelled", or "windows_inventory_revision_failed error=" with the system's text when an
// uninstall key that opened cannot be queried. `package_source_revision` gives the text that
// fingerprints the package sources.
Result<std::string, std::string> compute_application_inventory_revision(
    const util::CancellationCheck& cancellation, const std::function<std::string()>& package_source_revision);

}  // namespace sorrelbay::platform::win
