/*
 * Gives the core the system volume and the list of local volumes. The volume probes report
 * failures as text, and this turns that text into platform errors.
 */
#include "platform/facade_paths.hpp"
#include "platform/volumes.hpp"

namespace sorrelbay::platform {

namespace {

// Every probe failure becomes OperationFailed, and only its message text is kept.
PlatformError wrapped(std::string text) { return PlatformError(std::move(text), PlatformErrorCode::OperationFailed); }

}  // namespace

Result<VolumeInfo, PlatformError> platform_system_volume() {
    // The system drive root's UTF-8 bytes are copied into a plain std::string, the form the volume
    // probe takes.
    const std::u8string root = platform_system_drive_root().u8string();
    auto info = probe_local_volume(std::string(root.begin(), root.end()));
    if (!info) return Unexpected(wrapped(std::move(info.error())));
    return std::move(*info);
}

Result<std::vector<VolumeInfo>, PlatformError> platform_list_volumes() {
    auto volumes = list_local_volumes();
    if (!volumes) return Unexpected(wrapped(std::move(volumes.error())));
    return std::move(*volumes);
}

}  // namespace sorrelbay::platform
