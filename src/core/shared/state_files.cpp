/*
 * Implements the lock-then-replace cycle of state files: lock_state_file takes the cross-process
 * lock that makes the fixed temporary name exclusive, and replace_state_file writes, flushes and
 * moves the file under that lock. Each failure is tagged with the step where it happened.
 */
#include "core/shared/state_files.hpp"

#include <string>

#include "platform/durable_file.hpp"
#include "platform/private_directory.hpp"

namespace sorrelbay::core {

Result<platform::LockFile, StateFileError> lock_state_file(const std::filesystem::path& runtime_dir,
                                                           std::string_view lock_name) {
    // The directory must exist before the lock file can be opened inside it.
    if (auto created = platform::create_private_directories(runtime_dir); !created) {
        return Unexpected(StateFileError{StateFileStep::CreateDirectory, std::move(created).error()});
    }
    auto file = platform::open_lock_file(runtime_dir / std::filesystem::path(std::string(lock_name)));
    if (!file) return Unexpected(StateFileError{StateFileStep::OpenLock, std::move(file).error()});
    // Waits until the lock is free; if locking fails, the opened handle goes out of scope with the
    // result.
    if (auto locked = platform::lock_whole_file_waiting(*file, true); !locked) {
        return Unexpected(StateFileError{StateFileStep::Lock, std::move(locked).error()});
    }
    return std::move(file).value();
}

Result<void, StateFileError> replace_state_file(const std::filesystem::path& temporary,
                                                const std::filesystem::path& target, std::string_view bytes) {
    auto file = platform::create_truncated_file(temporary);
    if (!file) return Unexpected(StateFileError{StateFileStep::CreateTemporary, std::move(file).error()});
    auto written = platform::write_all_to_file(*file, bytes);
    // The flush runs only after the whole write succeeded; a failure of either is reported as
    // WriteTemporary.
    if (written) written = platform::flush_file_to_disk(*file);
    if (!written) return Unexpected(StateFileError{StateFileStep::WriteTemporary, std::move(written).error()});
    // Moved while still open, as the handle shares deletion; the target is replaced only by a
    // complete, flushed file.
    auto moved = platform::move_file_replacing(temporary, target);
    // Closed whether or not the move succeeded, so a failed move leaves no handle open.
    file->close();
    if (!moved) return Unexpected(StateFileError{StateFileStep::Replace, std::move(moved).error()});
    return {};
}

}  // namespace sorrelbay::core
