/*
 * Writes a file so that it reaches the disk, then moves it into place. create_truncated_file opens
 * and checks the target before emptying it, write_all_to_file loops until every byte is written,
 * and flush_file_to_disk fsyncs it. The move functions rename the file and then fsync the target's
 * parent directory, so the new name is durable too. The fsync, create, write and truncate loops
 * retry on EINTR.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf.hpp"
#include "platform/durable_file.hpp"
#include "platform/posix/directory_frames_posix.hpp"

namespace sorrelbay::platform {

namespace {

Result<void, IoError> refuse_nul(const std::filesystem::path& path) {
    if (contains_nul(path)) {
        return Unexpected(path_contains_nul_error());
    }
    return {};
}

int fd_of(const WritableFile& file) { return static_cast<int>(file.native()); }

Result<void, IoError> fsync_retrying(int fd) {
    for (;;) {
        if (::fsync(fd) == 0) return {};
        const int err = errno;
        if (err == EINTR) continue;
        return Unexpected(IoError::from_os_code(err));
    }
}

// A rename reaches the disk only when the directory holding the new entry is synced too.
Result<void, IoError> sync_parent_directory(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    // A bare file name has no parent part: "out.txt" syncs ".", while "/tmp/a" syncs "/tmp".
    if (dir.empty()) dir = ".";
    const posix::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Unexpected(IoError::last_os_error());
    return fsync_retrying(fd.get());
}

}  // namespace

Result<WritableFile, IoError> create_truncated_file(const std::filesystem::path& path) {
    if (auto ok = refuse_nul(path); !ok) return Unexpected(std::move(ok).error());
    // Opened without truncation and without waiting on a FIFO; what was opened is checked first.
    int opened = -1;
    for (;;) {
        // O_NOFOLLOW refuses a symlink as the last component, O_NONBLOCK keeps a FIFO from
        // blocking the open, and mode 0600 applies only when the file is created.
        opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (opened >= 0) break;
        const int err = errno;
        if (err == EINTR) continue;
        return Unexpected(IoError::from_os_code(err));
    }
    WritableFile file(opened);
    struct stat st {};
    if (::fstat(opened, &st) != 0) return Unexpected(IoError::last_os_error());
    if (!S_ISREG(st.st_mode)) return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "not a regular file"));
    // Truncating a file with other names would empty those names too, so such a file is refused
    // before any change.
    if (st.st_nlink > 1) {
        return Unexpected(IoError::from_kind(IoErrorKind::InvalidInput, "the file has other hard links"));
    }
    const int flags = ::fcntl(opened, F_GETFL);
    // The flag is cleared again, so only the open itself ran non-blocking.
    if (flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0) return Unexpected(IoError::last_os_error());
    for (;;) {
        // Truncation comes only after every check has passed, so an existing target that is
        // refused keeps its content.
        if (::ftruncate(opened, 0) == 0) break;
        const int err = errno;
        if (err == EINTR) continue;
        return Unexpected(IoError::from_os_code(err));
    }
    return file;
}

Result<void, IoError> write_all_to_file(const WritableFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_of(file), bytes.data(), bytes.size());
        // After a short write only the written bytes are dropped and the rest is tried again; a
        // write of 0 bytes while data remains is reported as WriteZero.
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return Unexpected(IoError::from_kind(IoErrorKind::WriteZero, "failed to write whole buffer"));
        const int err = errno;
        if (err == EINTR) continue;
        return Unexpected(IoError::from_os_code(err));
    }
    return {};
}

Result<void, IoError> flush_file_to_disk(const WritableFile& file) { return fsync_retrying(fd_of(file)); }

Result<void, IoError> move_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (auto ok = refuse_nul(source); !ok) return Unexpected(std::move(ok).error());
    if (auto ok = refuse_nul(target); !ok) return Unexpected(std::move(ok).error());
    if (::rename(source.c_str(), target.c_str()) != 0) return Unexpected(IoError::last_os_error());
    // The directory is synced only after the rename succeeded; a failed sync is still reported
    // even though the rename has already taken effect.
    return sync_parent_directory(target);
}

Result<void, IoError> move_file_no_replace(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (auto ok = refuse_nul(source); !ok) return Unexpected(std::move(ok).error());
    if (auto ok = refuse_nul(target); !ok) return Unexpected(std::move(ok).error());
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        // EINVAL or ENOSYS means the file system or kernel lacks RENAME_NOREPLACE; every other
        // error is returned as it is.
        if (err != EINVAL && err != ENOSYS) return Unexpected(IoError::from_os_code(err));
        // A file system without the flag: a hard link cannot replace either, then drop the old name.
        if (::link(source.c_str(), target.c_str()) != 0) return Unexpected(IoError::last_os_error());
        // link fails with EEXIST when the target exists, so the fallback cannot replace it either,
        // and the source name is removed only after the new name exists.
        if (::unlink(source.c_str()) != 0) return Unexpected(IoError::last_os_error());
    }
    return sync_parent_directory(target);
}

}  // namespace sorrelbay::platform
