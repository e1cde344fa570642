#pragma once

// Reading a small file that belongs to another application: only a plain file (not a directory, a
// link, a reparse point, a placeholder, a FIFO or a device) and only up to a size cap. The file is
// opened without following a link and shared for read, write and delete, and never written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/util/result.hpp"
#include "platform/contracts/io_error.hpp"

namespace sorrelbay::platform {

inline constexpr std::string_view kNotAPlainFile = "not a plain file";
inline constexpr std::string_view kFileTooLarge = "file exceeds the size limit";

// The whole content as bytes. A file that grows past the cap while it is read fails too.
Result<std::string, IoError> read_small_plain_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace sorrelbay::platform
