#pragma once

// The two system calls behind create_private_directories, one pair per target.

#include <filesystem>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

// Whether `path` names a directory now.
bool is_existing_directory(const std::filesystem::path& path);

// Creates the one directory `path` (its parent exists): owner-only on linux, inheriting the
// parent's access list on windows. A taken name fails with the AlreadyExists kind.
Result<void, IoError> make_private_directory(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
