#pragma once

// The target text of a link, as fingerprints of file trees record it.

#include <filesystem>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

// The target a link names, as stored in the link; never resolved. Windows reads symbolic links and
// junctions; other reparse kinds, offline files and placeholders fail.
Result<std::filesystem::path, IoError> read_link_target(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
