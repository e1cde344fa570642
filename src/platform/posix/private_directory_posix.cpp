/*
 * Tests whether a path is a directory now, following links through stat, and creates one directory
 * with mode 0700, returning the OS error on failure.
 */
#include <sys/stat.h>

#include "platform/private_directory_steps.hpp"

namespace sorrelbay::platform {

bool is_existing_directory(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void, IoError> make_private_directory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return Unexpected(IoError::last_os_error());
    return {};
}

}  // namespace sorrelbay::platform
