#pragma once

// The current user's packaged applications, asked of Windows PowerShell through a fixed script,
// merged into the inventory's records: a package that a registry record already names enriches
// it, any other package becomes a record of its own. A failure never fails the capture: it is
// logged once and leaves the records as they were.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/packaged_application_inventory.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/inventory_collections.hpp"
#include "platform/native_uninstall/native_uninstall_error.hpp"

namespace sorrelbay::platform {

// Prints one compact JSON object: schemaVersion 1, the visible packages (not frameworks, resource
// packages, non-removable or partially staged ones) and the package counts.
extern const std::string_view kPackagedApplicationScript;

struct PackagedCapture {
    std::uint64_t count = 0;  // items decoded, skipped ones included
    bool complete = false;    // every step succeeded
};

using PowerShellResolver =
    std::function<Result<std::filesystem::path, native_uninstall::NativeUninstallError>()>;

// Runs the script with the PowerShell the resolver names and merges what it prints.
PackagedCapture capture_packaged_applications(ApplicationRecordMap& records, const util::CancellationCheck& cancellation,
                                              const PowerShellResolver& resolve_powershell);

// Merges the decoded items, in document order.
void merge_packaged_applications(const std::vector<core::applications::PackagedApplicationRecord>& items,
                                 ApplicationRecordMap& records);

}  // namespace sorrelbay::platform
