#pragma once

// Whether one directory is a project of one rule: its file listing, the rule's marker names and
// suffixes, and the relative paths the rule requires.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "base/result.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

struct DirectoryListing {
    // Names of the entries that are not directories, in enumeration order.
    std::vector<std::string> file_names;
    // Real child directories, sorted in component order.
    std::vector<std::filesystem::path> child_directories;
};

// Links, reparse points, placeholders, offline entries and (linux) mount points are left out; an
// entry that cannot be read fails the whole listing.
Result<DirectoryListing, platform::IoError> read_directory_listing(const std::filesystem::path& directory,
                                                                  const DiscoveryFileSystem& files);

// A marker name or suffix matches a file (ASCII case-insensitive), every required relative path
// exists outside the exclusions, and one optional relative path does when any are listed.
bool directory_matches_project_rule(const std::filesystem::path& directory, const std::vector<std::string>& file_names,
                                    const ProjectMatchSource& match, const CleanupExclusions& exclusions,
                                    const DiscoveryFileSystem& files);

// The text split at every "/" and "\", the pieces joined onto the directory one by one.
std::filesystem::path join_relative_marker_path(const std::filesystem::path& directory, std::string_view relative);

// The joined path exists (file or directory), is no link or placeholder, and no link lies on its
// way.
bool relative_marker_exists(const std::filesystem::path& directory, std::string_view relative,
                            const DiscoveryFileSystem& files);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
