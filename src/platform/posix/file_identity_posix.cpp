/*
 * Captures a regular file's identity (canonical path, times in nanoseconds, inode, device and
 * size) from statx on an opened descriptor. It also checks whether a path is a regular file with
 * any execute bit set.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/command/file_identity.hpp"
#include "platform/posix/directory_frames_posix.hpp"

namespace sorrelbay::platform {

namespace {

// Times before 1970 give no value; 1 second and 500 nanoseconds become 1000000500.
std::optional<UnixNanos> nanos(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < 0) return std::nullopt;
    return static_cast<UnixNanos>(seconds) * 1000000000u + nanoseconds;
}

}  // namespace

std::optional<FileIdentity> capture_file_identity(const std::filesystem::path& path) {
    // Relative paths and paths with a NUL are refused, and every failure here gives nullopt rather
    // than an error.
    if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.c_str(), nullptr), &std::free);
    if (!canonical) return std::nullopt;
    // Non-blocking, so a FIFO planted at the path cannot hold the open.
    posix::UniqueFd fd(::open(canonical.get(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return std::nullopt;
    struct statx sx {};
    // statx with an empty path on the descriptor examines the file that was opened, not whatever
    // the name refers to afterwards.
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return std::nullopt;
    if (!S_ISREG(sx.stx_mode)) return std::nullopt;
    FileIdentity identity;
    identity.path = canonical.get();
    identity.modified = nanos(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    if (sx.stx_mask & STATX_BTIME) identity.created = nanos(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    identity.file_index = sx.stx_ino;
    // Packs the major number into the upper 32 bits and the minor into the lower: major 8, minor 1
    // gives 0x800000001.
    identity.volume_serial = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    identity.size = sx.stx_size;
    return identity;
}

bool is_startable_program(const std::filesystem::path& canonical_path) {
    struct stat st {};
    if (::stat(canonical_path.c_str(), &st) != 0) return false;
    // stat follows links, and any one of the owner, group or other execute bits counts, whoever
    // the caller is.
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace sorrelbay::platform
