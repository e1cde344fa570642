/*
 * Filters and orders the path lists that project discovery works with. It drops paths covered by
 * exclusions, hidden or system-named directories, removable and network volumes, and paths inside
 * other roots. Containment and sameness are asked of the platform's path comparisons rather than
 * decided by comparing text. Filters either erase in place or copy in input order, and the sort
 * keeps each original position as its last key.
 */
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "core/cleanup/cleaners/project_artifacts/discovery_name_lists.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

namespace {

// Equal to or under a listed path. The argument order matters: platform_path_is_within(path, e)
// asks whether path lies within e.
bool any_path_within(const std::vector<fs::path>& listed, const fs::path& path) {
    return std::any_of(listed.begin(), listed.end(),
                       [&](const fs::path& e) { return platform::platform_path_is_within(path, e); });
}

// The reverse question: some listed path lies inside the given one. Equivalence is excluded, so a
// root equal to an exclusion is left to path_is_excluded.
bool any_strictly_inside(const std::vector<fs::path>& listed, const fs::path& path) {
    return std::any_of(listed.begin(), listed.end(), [&](const fs::path& e) {
        return platform::platform_path_is_within(e, path) && !platform::platform_paths_equivalent(e, path);
    });
}

}  // namespace

bool path_starts_with_dot(const fs::path& path) {
    const std::string name = file_name_text(path);
    return !name.empty() && name.front() == '.';
}

bool path_is_excluded(const CleanupExclusions& exclusions, const fs::path& path) {
    return any_path_within(exclusions.roots, path) || any_path_within(exclusions.derived_roots, path);
}

bool path_contains_exclusion(const CleanupExclusions& exclusions, const fs::path& path) {
    return any_strictly_inside(exclusions.roots, path) || any_strictly_inside(exclusions.derived_roots, path);
}

std::vector<fs::path> collect_automatic_root_entries(std::vector<platform::VolumeInfo> volumes) {
    std::vector<fs::path> out;
    for (const auto& volume : volumes) {
        if (volume.device_class == platform::VolumeDeviceClass::Removable ||
            volume.device_class == platform::VolumeDeviceClass::Network) {
            continue;
        }
        // The mount point's bytes are passed as u8string, so the path reads them as UTF-8 rather
        // than in the narrow native encoding.
        out.emplace_back(std::u8string(volume.mount_point.begin(), volume.mount_point.end()));
    }
    return out;
}

// Paths that merely contain an exclusion are kept here.
std::vector<fs::path> retain_project_paths_outside_exclusions(std::vector<fs::path> paths,
                                                              const CleanupExclusions& exclusions) {
    std::erase_if(paths, [&](const fs::path& p) { return path_is_excluded(exclusions, p); });
    return paths;
}

std::vector<fs::path> filter_project_candidate_paths(std::vector<fs::path> paths, std::span<const fs::path> contained) {
    // With contained = {/home/u/src/app}, both /home/u/src and /home/u/src/app are dropped, while
    // /home/u/other stays.
    std::erase_if(paths, [&](const fs::path& p) {
        if (path_starts_with_dot(p)) return true;
        return std::any_of(contained.begin(), contained.end(),
                           [&](const fs::path& inner) { return platform::platform_path_is_within(inner, p); });
    });
    return paths;
}

std::vector<fs::path> retain_project_dirs_outside_system_names(std::vector<fs::path> paths) {
    std::erase_if(paths, [](const fs::path& p) {
        // The comparison ignores ASCII case.
        return path_starts_with_dot(p) || file_name_in_list_ignore_case(p, kHomeSkippedNames);
    });
    return paths;
}

void retain_unskipped_directories(std::vector<fs::path>& out, std::vector<fs::path> paths) {
    for (auto& p : paths) {
        const std::string name = file_name_text(p);
        // An empty name (a drive root) skips both checks and is always kept. Otherwise a leading
        // dot or a skipped name, compared ignoring ASCII case, drops the path.
        if (!name.empty() && (name.front() == '.' || name_in_list_ignore_case(name, kSystemRootSkippedNames))) {
            continue;
        }
        out.push_back(std::move(p));
    }
}

std::vector<fs::path> collect_projects_from_markers(std::span<const fs::path> paths,
                                                    std::span<const fs::path> other_roots) {
    std::vector<fs::path> out;
    for (const auto& p : paths) {
        // A path equal to one of the other roots counts as within it and is dropped.
        const bool inside_other = std::any_of(other_roots.begin(), other_roots.end(), [&](const fs::path& root) {
            return platform::platform_path_is_within(p, root);
        });
        if (!inside_other) out.push_back(p);
    }
    return out;
}

std::vector<fs::path> collect_projects_within_roots(std::span<const fs::path> paths, const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& p : paths) {
        if (platform::platform_path_is_within(p, root)) out.push_back(p);
    }
    return out;
}

std::vector<fs::path> collect_other_project_roots(std::span<const fs::path> paths, const fs::path& path) {
    std::vector<fs::path> out;
    for (const auto& p : paths) {
        // Sameness is platform equivalence, not equality of path text.
        if (!platform::platform_paths_equivalent(p, path)) out.push_back(p);
    }
    return out;
}

void sort_roots_shallow_first(std::vector<fs::path>& paths) {
    // Depth and key are computed once per path rather than on every comparison. The position
    // breaks ties and says which slot to move from.
    struct Keyed {
        std::uint64_t depth;
        std::string key;
        std::size_t position;
    };
    std::vector<Keyed> keys;
    keys.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        keys.push_back({normalized_path_depth(paths[i]), platform::platform_path_key(paths[i]), i});
    }
    // /src/app (depth 3) sorts before /a/b/c (depth 4), even though "a" comes first in byte order.
    // Only equal depths compare keys.
    std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.depth, a.key, a.position) < std::tie(b.depth, b.key, b.position);
    });
    std::vector<fs::path> sorted;
    sorted.reserve(paths.size());
    // Each position appears exactly once, so every path is moved exactly once.
    for (const auto& k : keys) sorted.push_back(std::move(paths[k.position]));
    paths = std::move(sorted);
}

std::uint64_t link_modified_unix_ms(const fs::path& path, const DiscoveryFileSystem& files) {
    auto facts = files.entry_facts(path);
    // A failed read and a missing timestamp both give 0.
    if (!facts || !facts->modified_unix_ms) return 0;
    return *facts->modified_unix_ms;
}

bool keep_discovery_candidate_directory(const fs::path& path, const CleanupExclusions& exclusions,
                                        std::span<const fs::path> scan_roots, const ArtifactNameSet& names,
                                        const DiscoveryFileSystem& files) {
    // The file system is consulted only after both path checks pass.
    if (path_is_excluded(exclusions, path)) return false;
    if (!is_scannable_below_roots(path, scan_roots, names)) return false;
    return is_real_directory(path, files);
}

std::vector<ProjectRootCandidate> collect_eligible_project_roots(std::vector<fs::path> paths,
                                                                 const CleanupExclusions& exclusions,
                                                                 std::span<const fs::path> scan_roots,
                                                                 const ArtifactNameSet& names,
                                                                 const DiscoveryFileSystem& files) {
    std::vector<ProjectRootCandidate> out;
    for (auto& p : paths) {
        if (!keep_discovery_candidate_directory(p, exclusions, scan_roots, names, files)) continue;
        // The timestamp is read before the move on the next line empties p.
        const auto modified = link_modified_unix_ms(p, files);
        out.push_back({std::move(p), modified});
    }
    return out;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
