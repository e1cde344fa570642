#pragma once

// From projects to build-output directories: each matching rule's relative directories, and, for
// projects the walk found, its descendant directories down to their depth. Every directory found
// passes the candidate check; excluded ones and those overlapping an exclusion are left out. The
// drafts are then ordered shallow first and every directory inside another draft is dropped, so a
// nested build output is deleted with its outer one and never measured twice.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_path_filters.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_walk.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "base/cancellation.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

struct ArtifactDraft {
    std::filesystem::path project_root;
    // Canonical, from the candidate check.
    std::filesystem::path artifact_path;
    std::size_t rule_index = 0;
};

struct ArtifactDraftInput {
    const CleanupExclusions* exclusions = nullptr;
    // Build-output names the descendant search never enters.
    ArtifactNameSet artifact_names;
    util::CancellationCheck cancellation;
    std::function<void(const std::filesystem::path&)> progress;
};

// In project order; stops at the first project after a cancellation.
std::vector<ArtifactDraft> collect_artifact_drafts(std::span<const CompiledProjectArtifactRule> rules,
                                                   const std::vector<ProjectMatch>& projects,
                                                   const ArtifactDraftInput& input, const DiscoveryFileSystem& files);

// Sorted by depth, comparison key, rule and collection order; a draft at or below an accepted
// one is dropped (so equal paths keep the lowest rule). Returns the number dropped.
std::size_t order_and_suppress_nested_drafts(std::vector<ArtifactDraft>& drafts);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
