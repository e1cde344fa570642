#pragma once

// The fixed orders in which the inventory sorts its texts, records, directory listings and paths.
// Callers that drop neighbouring duplicates or hash a sorted list depend on them exactly. Every
// sort is stable: elements that compare equal keep their input order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/contracts/applications.hpp"
#include "platform/facade_paths.hpp"
#include "platform/package_locations.hpp"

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

// Package references as tagged names, the kind as the tag: by kind, then by package id in the
// ASCII-case-insensitive order.
void sort_tagged_names(std::vector<PackageReference>& references);

// By path key in byte order; between equal keys the larger scope first (the machine root).
void sort_scoop_roots(std::vector<ScoopRoot>& roots);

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

// In path component order (base/path_component_order.hpp): windows path rules on the
// windows build, POSIX rules on linux.
void sort_paths(std::vector<std::filesystem::path>& paths);

// Drop every path equal to the one kept just before it; only neighbours are compared, so [a, a,
// b, a] becomes [a, b, a]. Equal: component by component (dedup_paths), or the same path key
// (dedup_equivalent_paths, dedup_by_path_key on records with a `path` member).
void dedup_paths(std::vector<std::filesystem::path>& paths);
void dedup_equivalent_paths(std::vector<std::filesystem::path>& paths);

template <typename Entry>
void dedup_by_path_key(std::vector<Entry>& entries);

template <typename Entry>
void dedup_by_path_key(std::vector<Entry>& entries) {
    std::vector<Entry> kept;
    std::string last_key;
    for (auto& entry : entries) {
        std::string key = platform_path_key(entry.path);
        if (!kept.empty() && key == last_key) continue;
        last_key = std::move(key);
        kept.push_back(std::move(entry));
    }
    entries = std::move(kept);
}

}  // namespace sorrelbay::platform
