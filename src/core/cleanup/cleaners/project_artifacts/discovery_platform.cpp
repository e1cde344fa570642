/*
 * Supplies the real discovery services: the system file system plus lambdas that forward each
 * request, unchanged, to the platform facade.
 */
#include "core/cleanup/cleaners/project_artifacts/discovery_platform.hpp"

#include "platform/facade_paths.hpp"
#include "platform/facade_walks.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

using platform::PlatformError;

Result<platform::WindowsUserFolders, PlatformError> discovery_user_folders() { return platform::resolve_user_folders(); }

const DiscoveryPlatform& system_discovery_platform() {
    // A function-local static: the services are built on the first call, and every later call
    // returns this same object.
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
