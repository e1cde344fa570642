#pragma once

// One directory's entries, read without following links: the listing reports each entry's own
// attributes, so a link to a directory never looks like a directory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <limits>

#include "base/result.hpp"
#include "platform/command/file_identity.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

struct DirectoryListingEntry {
    std::filesystem::path path;  // the listed directory joined with the entry's name
    // Windows file attributes of the entry itself. On linux a symbolic link, and a directory on
    // another file system or mount than the listed one, report kAttributeReparsePoint; a directory
    // reports kAttributeDirectory. None when the entry's metadata could not be read.
    std::optional<std::uint32_t> attributes;
    // Linux: a directory on another file system or mount than the listed one (its attributes carry
    // kAttributeReparsePoint for that alone).
    bool other_file_system = false;
    // The entry's own size and last-write time (none before the Unix epoch), when readable.
    std::optional<std::uint64_t> size;
    std::optional<UnixNanos> modified;
};

// An entry, or the error met while reading the next entry (the listing ends after such an error).
using DirectoryListingItem = Result<DirectoryListingEntry, IoError>;

// Every entry except "." and "..", in the system's order, cut off after `max_items` items (failed
// ones included), so that a huge directory bounds the work done on it. Opening the directory fails
// with the system's error; a missing directory has the kind NotFound, a file NotADirectory.
Result<std::vector<DirectoryListingItem>, IoError> list_directory_entries(
    const std::filesystem::path& directory, std::uint64_t max_items = std::numeric_limits<std::uint64_t>::max());

// The names alone, for code that reads each entry's facts itself.
struct DirectoryNames {
    // Entry names in enumeration order.
    std::vector<std::filesystem::path> names;
    // The entry the system could not return; the enumeration ends there.
    std::optional<IoError> entry_error;
};

// Fails when the directory cannot be opened for enumeration. The listing stops after `max_names`
// names, so a directory bigger than a caller will look at costs no more than that.
Result<DirectoryNames, IoError> list_directory_names(
    const std::filesystem::path& directory, std::uint64_t max_names = std::numeric_limits<std::uint64_t>::max());

}  // namespace sorrelbay::platform
