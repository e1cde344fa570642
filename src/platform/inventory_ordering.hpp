#pragma once

// The fixed orders in which the inventory sorts its texts, records, directory listings and paths.
// Callers that drop neighbouring duplicates or hash a sorted list depend on them exactly. Every
// sort is stable: elements that compare equal keep their input order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/contracts/applications.hpp"

namespace sorrelbay::platform {

// Nanoseconds since the Unix epoch, as wide as the directory listing reports them.
__extension__ typedef unsigned __int128 ListingNanoseconds;

// One entry of a package directory listing.
struct DirectoryListingFacts {
    std::string name;
    std::uint64_t size = 0;
    ListingNanoseconds modified = 0;

    friend bool operator==(const DirectoryListingFacts&, const DirectoryListingFacts&) = default;
};

// Byte order of the UTF-8 bytes.
void sort_strings(std::vector<std::string>& texts);

// Only A to Z fold to a to z; every other byte compares as it is.
void sort_strings_ascii_case_insensitive(std::vector<std::string>& texts);

// By name, in the ASCII-case-insensitive order.
void sort_application_records_by_name(std::vector<InstalledApplication>& records);

// Name in byte order, then size, then modification time.
void sort_directory_listing_entries(std::vector<DirectoryListingFacts>& entries);

// By the platform's path keys in byte order (windows: case-folded, short names expanded).
void sort_paths_by_key(std::vector<std::filesystem::path>& paths);

// In path component order (core/filesystem/path_component_order.hpp): windows path rules on the
// windows build, POSIX rules on linux.
void sort_paths(std::vector<std::filesystem::path>& paths);

}  // namespace sorrelbay::platform
