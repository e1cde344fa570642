#pragma once

// Projects remembered in the project root index, re-checked without a walk: the most recently
// changed stored roots below the home folder's ordinary children are tested against every rule's
// markers with a few metadata reads each.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_path_filters.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_walk.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "base/cancellation.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::size_t kMaxCheckedIndexRoots = 192;

struct CachedProjectsInput {
    // The stored roots, as loaded (unchecked).
    std::vector<std::filesystem::path> index_roots;
    // The home folder's ordinary children: stored roots elsewhere are not revisited.
    std::vector<std::filesystem::path> scan_scopes;
    // Build-output names no stored root may lie below.
    ArtifactNameSet artifact_names;
    const CleanupExclusions* exclusions = nullptr;
    util::CancellationCheck cancellation;
    std::function<void(const std::filesystem::path&)> progress;
};

// Matches (origin kIndexMatchOrigin) of the at most 192 newest eligible stored roots, each root
// checked once; logs the counts.
std::vector<ProjectMatch> collect_cached_projects(std::span<const CompiledProjectArtifactRule> rules,
                                                  const CachedProjectsInput& input, const DiscoveryFileSystem& files);

// A stored root still is a project of the rule: one of its marker names is a plain file reached
// without a link (a rule of suffixes only never matches here), and its relative paths exist,
// outside the exclusions.
bool cached_root_matches_rule(const std::filesystem::path& root, const ProjectMatchSource& match,
                              const CleanupExclusions& exclusions, const DiscoveryFileSystem& files);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
