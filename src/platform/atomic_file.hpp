#pragma once

// File deletion beside the durable-file steps. Flush and the replacing and non-replacing moves are
// in durable_file.hpp; whole-file reads in plain_file.hpp. The call refuses a path with an interior
// NUL before it reaches the system.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/durable_file.hpp"

namespace sorrelbay::platform {

Result<void, IoError> delete_file(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
