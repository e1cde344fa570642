#pragma once

// The recursive project walk: lists directories one by one from the given roots, on an explicit
// stack, and reports every directory that matches a project-artifact rule. Build outputs,
// version-control folders and excluded folders are never entered.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "base/cancellation.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::uint64_t kProjectWalkDepthLimit = 64;
inline constexpr std::uint64_t kMaxWalkedDirectories = 500000;
inline constexpr std::size_t kMaxProjectMatches = 50000;

// Matches the walk makes carry this origin and are searched for descendant build outputs; the
// plan's matches from the project root index carry the later origin and are not.
inline constexpr std::uint8_t kWalkMatchOrigin = 1;
inline constexpr std::uint8_t kIndexMatchOrigin = 2;

struct ProjectWalkOptions {
    // Roots are depth 0; the plan passes 0 (test the roots only) or 64.
    std::uint64_t depth_limit = 0;
    CleanupExclusions exclusions;
    bool skip_dot_directories = false;
    bool skip_windows_system_directories = false;
};

struct ProjectMatch {
    std::filesystem::path path;
    std::size_t rule_position = 0;
    std::uint8_t origin = kWalkMatchOrigin;
};

struct ProjectWalkResult {
    std::vector<ProjectMatch> matches;
    // Stopped early: cancelled, or a limit reached.
    bool limited = false;
};

using ProjectWalkProgress = std::function<void(const std::filesystem::path& directory)>;

ProjectWalkResult walk_project_directories(const std::vector<std::filesystem::path>& roots,
                                           std::span<const CompiledProjectArtifactRule> rules,
                                           const ProjectWalkOptions& options,
                                           const util::CancellationCheck& cancellation,
                                           const ProjectWalkProgress& progress,
                                           const DiscoveryFileSystem& files = system_discovery_file_system());

// Sorts by path key, rule position, origin (ties keep their order) and keeps one match per
// directory and rule: the walk's match over the index's. A directory holding the markers of two
// rules is a project of both, whether a walk or the root index found it, so a first scan shows
// the same rows as the next.
void sort_and_dedup_projects(std::vector<ProjectMatch>& matches);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
