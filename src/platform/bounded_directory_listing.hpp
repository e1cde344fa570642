#pragma once

// The listing facts of a package directory, cut off after 10,000 items so that a huge directory
// bounds the work done on it.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "base/io_error.hpp"
#include "platform/inventory_ordering.hpp"

namespace sorrelbay::platform {

inline constexpr std::uint64_t kDirectoryListingLimit = 10000;

// The first 10,000 items of a directory as listing facts, in listing order: the name lossily as
// UTF-8 with A to Z lowered, the size (0 when unknown) and the last-write time (0 when unknown or
// before the epoch). Failed items are dropped but count toward the limit.
Result<std::vector<DirectoryListingFacts>, IoError> collect_directory_listing(const std::filesystem::path& directory);

}  // namespace sorrelbay::platform
