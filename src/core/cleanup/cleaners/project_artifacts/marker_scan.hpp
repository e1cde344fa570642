#pragma once

// The marker scan of one scope (the home folder, or one volume): the platform's fast marker
// search runs root by root, and the parent directory of each marker file found becomes a project
// directory. Roots the search cannot cover come back as fallback roots, which the recursive walk
// searches later.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_path_filters.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_platform.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::uint64_t kMarkerSearchDepthLimit = 64;

// The names one marker scan works with, gathered once from the rules.
struct MarkerSearchNames {
    std::vector<std::string> marker_names;
    std::vector<std::string> marker_suffixes;
    // Directories the platform search never descends into.
    std::vector<std::string> skip_names;
    // Directories no accepted project lies below.
    ArtifactNameSet artifact_names;
};

MarkerSearchNames collect_marker_search_names(std::span<const CompiledProjectArtifactRule> rules);

struct MarkerScanOutcome {
    enum class Kind : std::uint8_t { completed, unavailable, cancelled };
    Kind kind = Kind::completed;
    // Completed only: project directories in the order found (repeats possible), and the roots to
    // walk instead, in root order.
    std::vector<std::filesystem::path> accepted;
    std::vector<std::filesystem::path> fallback_roots;
};

MarkerScanOutcome scan_project_markers_in_scope(const std::filesystem::path& scope,
                                                const std::vector<std::filesystem::path>& roots,
                                                const MarkerSearchNames& names, const ProjectDiscoveryContext& context,
                                                const DiscoveryPlatform& services = system_discovery_platform());

// Called for each marker file the search reports: appends the marker's parent to `accepted` when
// the marker is a plain file, its parent a real directory at most 64 components below the first
// scan root holding it, and the parent scannable below the roots. Otherwise nothing happens.
void accept_marker_parent_directory(const std::filesystem::path& marker,
                                    const std::vector<std::filesystem::path>& roots,
                                    const ArtifactNameSet& artifact_names, const ProjectDiscoveryContext& context,
                                    const DiscoveryFileSystem& files, std::vector<std::filesystem::path>& accepted);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
