#pragma once

// The project-artifact plan: finds development projects (configured roots, the home folder, the
// local volumes, the project root index and the coding assistant's worktree checkouts), finds the
// build-output directories each matching rule names inside them, checks and measures every one,
// and lists, for every catalog rule, the measured candidates. The preview shows the plan; the
// execution builds a fresh one and deletes from it. A plan build keeps the project root index up
// to date.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/artifact_aggregate.hpp"
#include "core/cleanup/cleaners/project_artifacts/artifact_protection.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_platform.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_root_index.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::size_t kMaxConfiguredProjectRoots = 32;
inline constexpr std::size_t kMaxMeasurementWorkers = 4;

inline constexpr std::string_view kTooManyConfiguredRoots = "project artifact scanning supports at most 32 roots";

// What the plan asks of the coding assistant's worktrees. A missing function is an assistant this
// build knows nothing of: no home, no checkouts, and a writer check that fails.
struct CodexWorktreeAccess {
    std::function<Result<std::filesystem::path, std::string>()> resolve_home;
    std::function<Result<std::vector<std::filesystem::path>, std::string>(const std::filesystem::path& home,
                                                                          const util::CancellationCheck&)>
        discover_checkouts;
    // The assistant-owned checkout holding the path, if any.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& path,
                                                       const std::optional<std::filesystem::path>& home)>
        find_owned_checkout;
    // The assistant's writer processes running now, or why that is unknown.
    std::function<Result<std::vector<std::string>, std::string>()> running_writers;
    // The checkout still resolves to its worktree.
    std::function<bool(const std::filesystem::path& checkout)> verify_checkout;
};

// The assistant's worktree services of this build.
const CodexWorktreeAccess& system_codex_worktree_access();

// Everything a plan build reads of the machine; tests replace parts.
struct ProjectArtifactPlanServices {
    DiscoveryPlatform platform = system_discovery_platform();
    std::function<Result<std::vector<std::filesystem::path>, ProjectRootIndexLoadError>()> load_root_index =
        [] { return load_project_root_index(); };
    std::function<void(const std::vector<std::filesystem::path>&)> update_root_index =
        [](const std::vector<std::filesystem::path>& roots) { update_project_root_index(roots); };
    ArtifactAggregationServices aggregation = system_artifact_aggregation_services();
    ArtifactProtectionServices protection = system_artifact_protection_services();
    CodexWorktreeAccess codex = system_codex_worktree_access();
    // The processor parallelism; 0 when the system cannot tell.
    std::function<unsigned()> parallelism;
};

const ProjectArtifactPlanServices& system_project_artifact_plan_services();

using ArtifactPathProgress = std::function<void(const std::filesystem::path& path)>;

struct ProjectArtifactPlanInput {
    std::vector<std::string> configured_roots;
    std::span<const CompiledProjectArtifactRule> catalog;
    util::CancellationCheck cancellation;
    // A project root or directory about to be examined; also every directory a measurement enters.
    ArtifactPathProgress path_progress;
    // Files counted by a measurement, in batches.
    ArtifactBatchCallback measurement_progress;
    CleanupExclusions exclusions;
    std::optional<std::filesystem::path> codex_home;
    bool deep = false;
};

struct PlannedArtifactCandidate {
    std::optional<std::uint64_t> latest_modification_ms;
    std::filesystem::path project_root;
    // The artifact directory, canonical and link-free.
    std::filesystem::path path;
    // The assistant's worktree checkout holding the project root.
    std::optional<std::filesystem::path> codex_checkout;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    // Something inside could not be read, or may have been authored: never deleted.
    bool measurement_incomplete = false;
};

struct PlannedArtifactRule {
    CompiledProjectArtifactRule rule;
    // Sorted by the comparison key of the artifact path; equal keys keep their order.
    std::vector<PlannedArtifactCandidate> candidates;
};

struct ProjectArtifactPlan {
    // One per catalog rule, in catalog order, also without candidates.
    std::vector<PlannedArtifactRule> rules;
    std::uint64_t elapsed_ms = 0;
    // A walk stopped at one of its limits, or the build was cancelled.
    bool incomplete = false;
};

// Fails only for more than 32 configured roots, unreadable user folders, or a discovery error,
// with that text; nothing is written to the root index then.
Result<ProjectArtifactPlan, std::string> build_project_artifact_plan(
    const ProjectArtifactPlanInput& input,
    const ProjectArtifactPlanServices& services = system_project_artifact_plan_services());

// The plan an apply deletes from: the assistant's home resolved here, no progress callbacks.
Result<ProjectArtifactPlan, std::string> build_project_artifact_plan_for_execution(
    const std::vector<std::string>& configured_roots, bool deep, std::span<const CompiledProjectArtifactRule> catalog,
    const util::CancellationCheck& cancellation, const CleanupExclusions& exclusions,
    const ProjectArtifactPlanServices& services = system_project_artifact_plan_services());

// The assistant's home, or none with a warning when it cannot be resolved.
std::optional<std::filesystem::path> resolve_codex_worktree_home(const CodexWorktreeAccess& codex);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
