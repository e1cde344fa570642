#pragma once

// Whole-file locks on an open file, with or without waiting: the primitive behind the
// cross-process operation locks and the history lock. Windows: LockFileEx over the whole range;
// linux: flock, which belongs to the open file and so also keeps two handles of one process apart
// (fcntl record locks would not).

#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/native_handle.hpp"

namespace sorrelbay::platform {

// An open lock file. Closing it (destructor or close()) also drops any lock the system holds on it.
class LockFile {
public:
    LockFile() = default;

    bool is_open() const noexcept { return handle_.valid(); }
    void close() noexcept { handle_.reset(); }

    // For the platform implementation only.
    static constexpr std::intptr_t kInvalid = -1;
    explicit LockFile(std::intptr_t handle) noexcept : handle_(handle) {}
    std::intptr_t native() const noexcept { return handle_.get(); }

private:
    NativeHandle handle_;
};

// Opens (creating when missing, never truncating) a file for reading and writing, shared for
// reading, writing and deleting with other openers.
Result<LockFile, IoError> open_lock_file(const std::filesystem::path& path);

enum class LockAttempt : std::uint8_t { Acquired, Contended };

// Tries to lock the whole file shared or exclusive without waiting. A lock held elsewhere in a
// conflicting mode is Contended (Windows errors 32 and 33, or a would-block answer); any other
// refusal is an error.
Result<LockAttempt, IoError> try_lock_whole_file(const LockFile& file, bool exclusive);

// Locks the whole file, waiting as long as another holder keeps a conflicting lock.
Result<void, IoError> lock_whole_file_waiting(const LockFile& file, bool exclusive);

Result<void, IoError> unlock_whole_file(const LockFile& file);

}  // namespace sorrelbay::platform
