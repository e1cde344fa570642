/*
 * Decides whether a path is the mount point of a whole file system by matching its device and
 * mount id against this process's mount table. It also resolves canonical paths with realpath and
 * reports the working directory.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/path_metadata.hpp"
#include "platform/posix/mount_table_posix.hpp"

namespace sorrelbay::platform {

Result<bool, IoError> check_whole_file_system_mount_point(const std::filesystem::path& path,
                                                          const EntryFacts& facts) {
    // Without a device number the answer is false, and the mount table is not read.
    if (!facts.device) return false;
    auto table = posix::read_mount_table();
    if (!table) return Unexpected(table.error());
    const auto device = static_cast<dev_t>(*facts.device);
    // The device is split back into major and minor for matching against the table, together with
    // the mount id, which is unset when the facts came from lstat.
    return is_whole_file_system_mount_point(*table, path.native(), facts.mount, major(device), minor(device));
}

Result<std::filesystem::path, IoError> canonicalize_path(const std::filesystem::path& path) {
    if (contains_nul(path)) return Unexpected(path_contains_nul_error());
    // realpath with a null buffer allocates the result, which unique_ptr frees; links are resolved
    // and every component must exist.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return Unexpected(IoError::last_os_error());
    return std::filesystem::path(resolved.get());
}

Result<std::filesystem::path, IoError> current_directory() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // Only the error code's value is carried over into the IoError.
    if (ec) return Unexpected(IoError::from_os_code(ec.value()));
    return cwd;
}

}  // namespace sorrelbay::platform
