#pragma once

// Where development projects live on this machine when the plan has no configured roots to
// start from (or deep discovery is asked for with them): the children of the home folder and,
// in the deep modes, of the local volumes, searched with the marker scan. Exact roots are
// project directories the scan found; recursive roots are directories the walk must search.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_platform.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::size_t kMaxAutomaticProjectRoots = 10000;

struct AutomaticProjectRoots {
    std::vector<std::filesystem::path> exact_roots;
    std::vector<std::filesystem::path> recursive_roots;
};

// (exact, recursive)
using DiscoveredRootLists = std::pair<std::vector<std::filesystem::path>, std::vector<std::filesystem::path>>;

// Mode standard, deep or selectedVolumes; the selected roots (already normalised by the plan) are
// read in selectedVolumes only. Fails only when the user folders cannot be resolved, with that
// error's text. Cancellation returns what was gathered, still normalised, filtered and capped.
Result<AutomaticProjectRoots, std::string> discover_automatic_project_roots(
    std::span<const CompiledProjectArtifactRule> rules, ProjectRootMode mode,
    const std::vector<std::filesystem::path>& selected_roots, const ProjectDiscoveryContext& context,
    const DiscoveryPlatform& services = system_discovery_platform());

// The home folder's real children, less hidden ones and those holding an excluded folder, through
// one marker scan.
DiscoveredRootLists discover_home_project_roots(const std::filesystem::path& home,
                                                const std::vector<std::filesystem::path>& excluded_folders,
                                                std::span<const CompiledProjectArtifactRule> rules,
                                                const ProjectDiscoveryContext& context,
                                                const DiscoveryPlatform& services = system_discovery_platform());

// One marker scan per volume root, in the given order; the system drive contributes its root's
// children less the system folders, the home folder its children.
DiscoveredRootLists discover_volume_project_roots(const std::filesystem::path& home,
                                                  const std::filesystem::path& system_drive_root,
                                                  const std::vector<std::filesystem::path>& volume_roots,
                                                  std::span<const CompiledProjectArtifactRule> rules,
                                                  const ProjectDiscoveryContext& context,
                                                  const DiscoveryPlatform& services = system_discovery_platform());

// Keeps every exact root that fits under the cap, then as many recursive roots as still fit.
// Returns the total before the cap.
std::size_t cap_automatic_project_roots(AutomaticProjectRoots& roots, std::size_t cap = kMaxAutomaticProjectRoots);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
