/*
 * Tells whether a path is an existing directory, and creates a directory with default security,
 * giving the system's last error when creation fails.
 */
#include <windows.h>

#include "platform/private_directory_steps.hpp"

namespace sorrelbay::platform {

bool is_existing_directory(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<void, IoError> make_private_directory(const std::filesystem::path& path) {
    if (!CreateDirectoryW(path.c_str(), nullptr)) return Unexpected(IoError::last_os_error());
    return {};
}

}  // namespace sorrelbay::platform
