#pragma once

// File steps beside the durable-file ones: exclusive creation, a single write and delete. Flush
// and the replacing and non-replacing moves are in durable_file.hpp; whole-file reads in
// plain_file.hpp. Every call refuses a path with an interior NUL before it reaches the system.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/durable_file.hpp"

namespace sorrelbay::platform {

// Creates a new file for writing only; fails (AlreadyExists) when anything is at the path. Other
// openers may read, write and delete it meanwhile.
Result<WritableFile, IoError> create_new_file(const std::filesystem::path& path);

// One write call: the number of bytes the system accepted.
Result<std::size_t, IoError> write_file_some(const WritableFile& file, std::span<const std::uint8_t> bytes);

Result<void, IoError> delete_file(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
