#include "core/cleanup/cleaners/project_artifacts/discovery_platform.hpp"

#include <system_error>

#include "platform/facade_paths.hpp"
#include "platform/facade_walks.hpp"
#include "platform/environment_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;
using platform::PlatformError;
using platform::PlatformErrorCode;

Result<platform::WindowsUserFolders, PlatformError> discovery_user_folders() {
#if defined(_WIN32)
    return platform::resolve_windows_user_folders();
#else
    auto profile = platform::known_folder_profile();
    if (!profile) return Unexpected(PlatformError("user home directory is unavailable", PlatformErrorCode::InvalidPath));
    auto bases = platform::join_local_app_data_path("");
    if (!bases) return Unexpected(bases.error());
    platform::WindowsUserFolders folders;
    folders.profile = std::move(*profile);
    folders.temp = platform::temporary_directory();
    folders.local_app_data = bases->data_base.parent_path();
    folders.app_data_roots.push_back(folders.local_app_data);
    const fs::path cache = bases->cache_base.parent_path();
    if (!platform::platform_paths_equivalent(cache, folders.local_app_data)) folders.app_data_roots.push_back(cache);
    return folders;
#endif
}

const DiscoveryPlatform& system_discovery_platform() {
    static const DiscoveryPlatform services{
        system_discovery_file_system(),
        [](const platform::ProjectMarkerSearch& search) { return platform::platform_find_project_markers(search); },
        [] { return discovery_user_folders(); },
        [] { return platform::platform_list_volumes(); },
        [] { return platform::platform_system_drive_root(); },
    };
    return services;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
