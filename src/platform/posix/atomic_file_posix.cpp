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

Result<WritableFile, IoError> create_new_file(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Unexpected(IoError::last_os_error());
    return WritableFile(fd);
}

Result<std::size_t, IoError> write_file_some(const WritableFile& file, std::span<const std::uint8_t> bytes) {
    const ssize_t n = ::write(static_cast<int>(file.native()), bytes.data(), bytes.size());
    if (n < 0) return Unexpected(IoError::last_os_error());
    return static_cast<std::size_t>(n);
}

Result<void, IoError> delete_file(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    if (::unlink(path.c_str()) != 0) return Unexpected(IoError::last_os_error());
    return {};
}

}  // namespace sorrelbay::platform
