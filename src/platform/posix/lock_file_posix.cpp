/*
 * Opens a lock file and takes, waits for and releases whole-file flock locks on its descriptor,
 * either shared or exclusive. Each locking call retries when a signal interrupts it and turns any
 * other failure into an IoError.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf.hpp"
#include "platform/lock_file.hpp"

namespace sorrelbay::platform {

Result<LockFile, IoError> open_lock_file(const std::filesystem::path& path) {
    if (contains_nul(path)) {
        return Unexpected(path_contains_nul_error());
    }
    // Creates the file with owner-only read and write if it is missing and does not truncate it,
    // so existing contents stay; LockFile takes over the descriptor.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Unexpected(IoError::last_os_error());
    return LockFile(fd);
}

Result<LockAttempt, IoError> try_lock_whole_file(const LockFile& file, bool exclusive) {
    // LOCK_NB makes a lock held elsewhere report Contended at once instead of waiting.
    const int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
        if (::flock(static_cast<int>(file.native()), op) == 0) return LockAttempt::Acquired;
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EWOULDBLOCK || err == EAGAIN) return LockAttempt::Contended;
        return Unexpected(IoError::from_os_code(err));
    }
}

Result<void, IoError> lock_whole_file_waiting(const LockFile& file, bool exclusive) {
    for (;;) {
        // Without LOCK_NB this blocks until the lock is granted.
        if (::flock(static_cast<int>(file.native()), exclusive ? LOCK_EX : LOCK_SH) == 0) return {};
        const int err = errno;
        if (err == EINTR) continue;
        return Unexpected(IoError::from_os_code(err));
    }
}

Result<void, IoError> unlock_whole_file(const LockFile& file) {
    for (;;) {
        // Releases whichever lock this descriptor holds, shared or exclusive.
        if (::flock(static_cast<int>(file.native()), LOCK_UN) == 0) return {};
        const int err = errno;
        if (err == EINTR) continue;
        return Unexpected(IoError::from_os_code(err));
    }
}

}  // namespace sorrelbay::platform
