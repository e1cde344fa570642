#pragma once

// The file steps of a write-new-then-replace save and of moving a file aside: metadata of an entry
// itself, a bounded read, exclusive creation, flush, replace and a move that never overwrites.
// Every call refuses a path with an interior NUL before it reaches the system.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/util/result.hpp"
#include "platform/contracts/io_error.hpp"

namespace sorrelbay::platform {

// The entry at a path, read without following a link or reparse point there.
struct FileEntryFacts {
    // Windows file attributes; on linux a symbolic link reports the reparse-point bit and a
    // directory the directory bit.
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    // A plain file: not a directory, link, reparse point, offline or recall-on-access entry, and
    // on linux no socket, FIFO or device either.
    bool plain_file = false;
};

Result<FileEntryFacts, IoError> read_file_entry_facts(const std::filesystem::path& path);

// The whole content of a plain file opened without following a link at the path. More than
// `max_bytes` bytes fail with kind FileTooLarge; an entry that is not a plain file with
// InvalidInput.
Result<std::string, IoError> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes);

// A file open for writing. Closing it (destructor or close()) releases the handle.
class WritableFile {
public:
    WritableFile() = default;
    ~WritableFile() { close(); }
    WritableFile(WritableFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }
    WritableFile& operator=(WritableFile&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = kInvalid;
        }
        return *this;
    }
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;

    bool is_open() const noexcept { return handle_ != kInvalid; }
    void close() noexcept;

    // For the platform implementation only.
    static constexpr std::intptr_t kInvalid = -1;
    explicit WritableFile(std::intptr_t handle) noexcept : handle_(handle) {}
    std::intptr_t native() const noexcept { return handle_; }

private:
    std::intptr_t handle_ = kInvalid;
};

// Creates a new file for writing only; fails (AlreadyExists) when anything is at the path. Other
// openers may read, write and delete it meanwhile.
Result<WritableFile, IoError> create_new_file(const std::filesystem::path& path);

// One write call: the number of bytes the system accepted.
Result<std::size_t, IoError> write_file_some(const WritableFile& file, std::span<const std::uint8_t> bytes);

// Flushes the file's data and metadata to the disk.
Result<void, IoError> flush_file(const WritableFile& file);

// Moves `from` over `to`, replacing a file there (MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH; rename on linux).
Result<void, IoError> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to `to` only when nothing is at `to` (AlreadyExists otherwise); never overwrites.
Result<void, IoError> move_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

Result<void, IoError> delete_file(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
