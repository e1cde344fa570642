#pragma once

// Creates the application's own directories. On linux each directory this call creates is made
// owner-only (0700); existing directories are left as they are. On Windows the new directories
// inherit the access list of the per-user folder they are made in.

#include <filesystem>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

// Creates `dir` with every missing parent; an existing directory is fine. A path with an interior
// NUL is refused before any call.
Result<void, IoError> create_private_directories(const std::filesystem::path& dir);

}  // namespace sorrelbay::platform
