#pragma once

// The Windows inventory capture: the package-source worker runs beside the four uninstall
// registry views and the packaged-application step; its facts are then reconciled with their
// records, and the tools, the system drive's file system, the capabilities and the Windows version
// complete the platform inventory. The steps that touch the machine come in through a table of
// functions, so the driver's rules are tested on both targets.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/contracts/applications.hpp"
#include "platform/package_source_facts.hpp"
#include "platform/packaged_applications.hpp"
#include "platform/uninstall_registry_view.hpp"

namespace sorrelbay::platform {

inline constexpr const char* kWindowsInventoryCancelled = "windows_application_inventory_cancelled";
inline constexpr const char* kWindowsRegistryUnavailable = "windows_application_registry_unavailable";

struct WindowsInventorySystem {
    // The body of the package-source worker.
    std::function<PackageSourceInventory(const util::CancellationCheck&)> collect_package_sources;
    std::function<UninstallViewRead(RegistryScope, RegistryView, ApplicationRecordMap&, SeenEntrySet&)> read_view;
    std::function<PackagedCapture(ApplicationRecordMap&, const util::CancellationCheck&)> capture_packaged;
    // The system drive's file system name as the volume reports it; none when it cannot be read.
    std::function<std::optional<std::string>()> system_file_system;
    std::function<bool()> windows_search_present;
    // ProductName, DisplayVersion and CurrentBuildNumber, each when it reads as text.
    std::function<std::array<std::optional<std::string>, 3>()> version_texts;
    std::function<DeveloperToolInventory(const std::vector<std::string>&)> developer_tools;
    std::vector<std::string> tool_names;
};

// Fails with kWindowsInventoryCancelled, or with kWindowsRegistryUnavailable when no view could
// be read at all. The worker is joined on every path.
Result<PlatformApplicationInventory, std::string> capture_windows_application_inventory(
    const util::CancellationCheck& cancellation, const WindowsInventorySystem& system);

// The texts that are not blank, joined with one space and trimmed; "unknown" when none is left.
std::string windows_system_version(const std::array<std::optional<std::string>, 3>& texts);

}  // namespace sorrelbay::platform
