#pragma once

// A directory's entries with their own size and last-write time, read without following links and
// cut off after a number of items, so that a huge package directory bounds the work done on it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/util/result.hpp"
#include "platform/command/file_identity.hpp"
#include "platform/contracts/io_error.hpp"
#include "platform/inventory_ordering.hpp"

namespace sorrelbay::platform {

struct BoundedListingEntry {
    std::filesystem::path path;  // the listed directory joined with the entry's name
    // The entry's own facts; none when they could not be read.
    std::optional<std::uint64_t> size;
    // Last-write time; none when unreadable or before the Unix epoch.
    std::optional<UnixNanos> modified;
};

// An entry, or the error of an item that could not be read (the listing ends after it).
using BoundedListingItem = Result<BoundedListingEntry, IoError>;

// At most `max_items` items in the system's order, failed ones included; "." and ".." are not
// items. Opening the directory (links followed) fails with the system's error.
Result<std::vector<BoundedListingItem>, IoError> list_directory_bounded(const std::filesystem::path& directory,
                                                                        std::uint64_t max_items);

inline constexpr std::uint64_t kDirectoryListingLimit = 10000;

// The first 10,000 items of a directory as listing facts, in listing order: the name lossily as
// UTF-8 with A to Z lowered, the size (0 when unknown) and the last-write time (0 when unknown or
// before the epoch). Failed items are dropped but count toward the limit.
Result<std::vector<DirectoryListingFacts>, IoError> collect_directory_listing(const std::filesystem::path& directory);

}  // namespace sorrelbay::platform
