#pragma once

// The two steps every store of the application's own state files shares: a whole-file lock in the
// runtime directory that keeps the writers of one file apart across processes, and the atomic
// replacement of the file through a temporary sibling. The temporary name is fixed, so only a
// holder of the file's lock may write it; what a killed writer left there is simply overwritten.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/lock_file.hpp"

namespace sorrelbay::core {

enum class StateFileStep : std::uint8_t {
    CreateDirectory,  // the runtime directory of the lock
    OpenLock,
    Lock,
    CreateTemporary,
    WriteTemporary,  // the write or the flush to the disk
    Replace,         // the move over the target
};

struct StateFileError {
    StateFileStep step;
    platform::IoError error;
};

// Opens <runtime_dir>/<lock_name> (creating the directory owner-only when missing) and locks it
// exclusively, waiting as long as another holder keeps it. Closing the handle releases the lock.
Result<platform::LockFile, StateFileError> lock_state_file(const std::filesystem::path& runtime_dir,
                                                           std::string_view lock_name);

// Writes the bytes to `temporary` (truncating a leftover; a link, a hard-linked file or anything
// but a regular file is refused before it is written), flushes them to the disk and moves the file
// over `target` in one durable step. On failure the target is untouched; a complete temporary
// file may stay behind. The caller holds the target's lock.
Result<void, StateFileError> replace_state_file(const std::filesystem::path& temporary,
                                                const std::filesystem::path& target, std::string_view bytes);

}  // namespace sorrelbay::core
