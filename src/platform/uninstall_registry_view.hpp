#pragma once

// One Uninstall key in one registry view turned into application records: registrations that are
// no applications are filtered out and counted, the values of each record are derived from the
// registration's values, its uninstall source is decided, and the record is merged into the
// capture's map, where the same registration reached through another view lands on one entry.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "platform/environment_expansion.hpp"
#include "platform/inventory_collections.hpp"
#include "platform/known_folders.hpp"
#include "platform/msi_product_contexts.hpp"
#include "platform/native_uninstall/uninstaller_pin.hpp"
#include "platform/registry_values.hpp"

namespace sorrelbay::platform {

inline constexpr char16_t kUninstallKeyPath[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// What the view reads of the machine besides the registry keys, so tests can stand in for it.
struct UninstallViewServices {
    // The Uninstall key of a scope through a view.
    std::function<Result<std::unique_ptr<RegistryKey>, IoError>(RegistryScope, RegistryView)> open_uninstall_key;
    std::function<Result<std::optional<MsiInstallScope>, native_uninstall::NativeUninstallError>(
        std::string_view product_code)>
        msi_contexts;
    // The product's icon when Windows Installer names one that is an existing regular file.
    std::function<std::optional<std::filesystem::path>(std::string_view product_code)> msi_product_icon;
    std::function<native_uninstall::RegisteredUninstallerPinResult(std::string_view command,
                                                                   std::string_view key_name, bool machine_scope)>
        pin_uninstaller;
    std::function<std::optional<WindowsUserFolders>()> user_folders;
    std::vector<EnvironmentVariable> environment;
    std::optional<std::filesystem::path> chocolatey_root;
    std::optional<std::filesystem::path> chocolatey_executable;
};

struct UninstallViewRead {
    bool opened = false;
    // Opened, and no subkey failed to enumerate or to open.
    bool complete = false;
};

// The inventory keys whose registrations conflicted; shared by the views of one capture.
using SeenEntrySet = std::unordered_set<std::string>;

UninstallViewRead read_uninstall_registry_view(RegistryScope scope, RegistryView view, ApplicationRecordMap& records,
                                               SeenEntrySet& seen, const UninstallViewServices& services);

}  // namespace sorrelbay::platform
