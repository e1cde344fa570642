/*
 * Deletes one file on POSIX with unlink, after refusing a path that contains a NUL byte.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf.hpp"
#include "platform/atomic_file.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::platform {

Result<void, IoError> delete_file(const std::filesystem::path& path) {
    // A NUL would end the C string early, so unlink would act on a shorter path than the one
    // given.
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    if (::unlink(path.c_str()) != 0) return Unexpected(IoError::last_os_error());
    return {};
}

}  // namespace sorrelbay::platform
