#pragma once

// How many bytes a directory tree occupies, for an installed application whose source states no
// size. Links and reparse points are never followed, and a hard-linked file counts once, and only
// when every link to it lies inside the tree.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

// The measurement gives up on the entry after this many.
inline constexpr std::uint64_t kDirectorySizeEntryLimit = 500000;

// None when the path is not a plain directory, or when anything in the tree could not be listed
// or read: a partly readable tree is never reported as a smaller size. Callers use 0 for none.
std::optional<std::uint64_t> measure_directory_size(const std::filesystem::path& path);

// The same with another entry limit.
std::optional<std::uint64_t> measure_directory_size(const std::filesystem::path& path, std::uint64_t entry_limit);

}  // namespace sorrelbay::platform
