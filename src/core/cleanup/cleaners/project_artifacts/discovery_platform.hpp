#pragma once

// The platform services project discovery calls: the file system, the fast marker search, the
// user folders, the volumes and the system drive. The real one asks the platform; tests replace
// parts (a marker search answering unavailable or failed, a removable drive, a failing volume
// listing).

#include <filesystem>
#include <functional>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "base/result.hpp"
#include "platform/contracts/platform_error.hpp"
#include "platform/contracts/volumes.hpp"
#include "platform/known_folders.hpp"
#include "platform/project_markers.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

struct DiscoveryPlatform {
    DiscoveryFileSystem files;
    std::function<platform::ProjectMarkerResult(const platform::ProjectMarkerSearch&)> find_project_markers;
    std::function<Result<platform::WindowsUserFolders, platform::PlatformError>()> user_folders;
    std::function<Result<std::vector<platform::VolumeInfo>, platform::PlatformError>()> list_volumes;
    std::function<std::filesystem::path()> system_drive_root;
};

const DiscoveryPlatform& system_discovery_platform();

// The user's folder record. On linux: the profile is HOME, the temporary folder TMPDIR (else
// /tmp), the local application data folder XDG_DATA_HOME, and the application data folders that
// one followed by XDG_CACHE_HOME.
Result<platform::WindowsUserFolders, platform::PlatformError> discovery_user_folders();

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
