#pragma once

// The pieces of an atomic file replacement: a fresh file written and flushed to the disk, then
// moved over the target in one step that is itself made durable. Reads are in atomic_file.hpp.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/native_handle.hpp"

namespace sorrelbay::platform {

// A file open for writing; closed by its destructor.
class WritableFile {
public:
    WritableFile() = default;

    bool is_open() const noexcept { return handle_.valid(); }
    void close() noexcept { handle_.reset(); }

    // For the platform implementation only.
    static constexpr std::intptr_t kInvalid = -1;
    explicit WritableFile(std::intptr_t handle) noexcept : handle_(handle) {}
    std::intptr_t native() const noexcept { return handle_.get(); }

private:
    NativeHandle handle_;
};

// Creates the file for writing, or truncates an existing one, shared for reading, writing and
// deleting. On linux the file is owner-only when created. A link or reparse point at the path, a
// file with other hard links, or anything but a regular file (a FIFO, a device, a directory) is
// refused (kind InvalidInput) before anything is truncated or written, so the write can never
// reach another file, and opening never waits on a FIFO.
Result<WritableFile, IoError> create_truncated_file(const std::filesystem::path& path);

// Writes the whole buffer, repeating interrupted writes; a write that takes nothing fails with
// "failed to write whole buffer" (kind WriteZero).
Result<void, IoError> write_all_to_file(const WritableFile& file, std::string_view bytes);

// Pushes the file's data to the disk.
Result<void, IoError> flush_file_to_disk(const WritableFile& file);

// Moves a file over the target in one step, replacing an existing target (a link at the target is
// replaced itself, never followed), and makes the move durable: windows MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH; linux rename, then fsync of the target's
// directory.
Result<void, IoError> move_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

// The same move, refused with kind AlreadyExists when the target exists.
Result<void, IoError> move_file_no_replace(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace sorrelbay::platform
