#pragma once

// File steps beside the durable-file ones: bounded reads (one that
// never follows a link, one that does), exclusive creation, a single write and delete. Flush and the replacing and
// non-replacing moves are in durable_file.hpp. Every call refuses a path with an interior NUL
// before it reaches the system.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/util/result.hpp"
#include "platform/contracts/io_error.hpp"
#include "platform/durable_file.hpp"

namespace sorrelbay::platform {

// The whole content of a plain file opened without following a link at the path. More than
// `max_bytes` bytes fail with kind FileTooLarge; an entry that is not a plain file with
// InvalidInput.
Result<std::string, IoError> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes);

// What a bounded read of a regular file found.
struct BoundedFileRead {
    enum class Outcome : std::uint8_t { Read, NotRegularFile, TooLarge };
    Outcome outcome = Outcome::Read;
    std::string bytes;  // the whole content, when read
};

// The whole content of the regular file at a path, links followed, at most `max_bytes` long.
// Anything else there (a directory, a FIFO, a device) is NotRegularFile and is not read; on linux
// it is never opened in a way that could wait for a writer. A longer file is TooLarge. An absent
// file fails with kind NotFound.
Result<BoundedFileRead, IoError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// For the implementations: a read's outcome as read_file_bounded tells it.
Result<std::string, IoError> bytes_of_bounded_read(Result<BoundedFileRead, IoError> read);

// Creates a new file for writing only; fails (AlreadyExists) when anything is at the path. Other
// openers may read, write and delete it meanwhile.
Result<WritableFile, IoError> create_new_file(const std::filesystem::path& path);

// One write call: the number of bytes the system accepted.
Result<std::size_t, IoError> write_file_some(const WritableFile& file, std::span<const std::uint8_t> bytes);

Result<void, IoError> delete_file(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
