#pragma once

// List steps of project discovery over paths: forming root lists from volumes, dropping excluded,
// hidden or system directories, splitting candidates by volume, and ordering roots shallow first.
// Every step keeps the relative order of what it keeps.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_path_filters.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "platform/contracts/volumes.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

// The final component is non-empty and begins with "." (a drive root never does).
bool path_starts_with_dot(const std::filesystem::path& path);

// The path equals or lies inside a path of either exclusion list.
bool path_is_excluded(const CleanupExclusions& exclusions, const std::filesystem::path& path);

// Some excluded path lies strictly inside the path.
bool path_contains_exclusion(const CleanupExclusions& exclusions, const std::filesystem::path& path);

// The mount points of the volumes that are neither removable nor network, in order.
std::vector<std::filesystem::path> collect_automatic_root_entries(std::vector<platform::VolumeInfo> volumes);

std::vector<std::filesystem::path> retain_project_paths_outside_exclusions(std::vector<std::filesystem::path> paths,
                                                                           const CleanupExclusions& exclusions);

// Drops paths that start with a dot and paths that contain or equal one of `contained`.
std::vector<std::filesystem::path> filter_project_candidate_paths(std::vector<std::filesystem::path> paths,
                                                                  std::span<const std::filesystem::path> contained);

// Drops paths named "Applications" or "Library" and paths that start with a dot.
std::vector<std::filesystem::path> retain_project_dirs_outside_system_names(std::vector<std::filesystem::path> paths);

// Appends to `out` the paths not named one of the system root's skipped names and not starting
// with a dot.
void retain_unskipped_directories(std::vector<std::filesystem::path>& out, std::vector<std::filesystem::path> paths);

// The paths inside none of the other roots.
std::vector<std::filesystem::path> collect_projects_from_markers(std::span<const std::filesystem::path> paths,
                                                                 std::span<const std::filesystem::path> other_roots);

// The paths inside the root (or equal to it).
std::vector<std::filesystem::path> collect_projects_within_roots(std::span<const std::filesystem::path> paths,
                                                                 const std::filesystem::path& root);

// The paths that are not the same place as the given one.
std::vector<std::filesystem::path> collect_other_project_roots(std::span<const std::filesystem::path> paths,
                                                               const std::filesystem::path& path);

// Stable order: fewer display components first, then the comparison key in byte order.
void sort_roots_shallow_first(std::vector<std::filesystem::path>& paths);

// The path's own last write (a link's own), in Unix milliseconds; 0 when it cannot be read or lies
// before 1970.
std::uint64_t link_modified_unix_ms(const std::filesystem::path& path, const DiscoveryFileSystem& files);

struct ProjectRootCandidate {
    std::filesystem::path path;
    std::uint64_t modified_unix_ms = 0;
};

// A stored project root stays a candidate while it lies in no excluded path, is scannable below
// the scan roots and is a real directory.
bool keep_discovery_candidate_directory(const std::filesystem::path& path, const CleanupExclusions& exclusions,
                                        std::span<const std::filesystem::path> scan_roots,
                                        const ArtifactNameSet& names, const DiscoveryFileSystem& files);

std::vector<ProjectRootCandidate> collect_eligible_project_roots(std::vector<std::filesystem::path> paths,
                                                                 const CleanupExclusions& exclusions,
                                                                 std::span<const std::filesystem::path> scan_roots,
                                                                 const ArtifactNameSet& names,
                                                                 const DiscoveryFileSystem& files);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
