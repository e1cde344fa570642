#pragma once

// The project-artifact rows of a scan: one row per catalog rule, in catalog order, from a fresh
// plan. A row offers its build outputs for selection only when every counted one was measured
// completely; build outputs in a checkout the coding assistant may still write to are held back
// by its worktree guard.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/artifact_plan.hpp"
#include "core/cleanup/contract/scan_result.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

struct ProjectArtifactPreviewInput {
    std::vector<std::string> configured_roots;
    bool deep = false;
    util::CancellationCheck cancellation;
    ArtifactPathProgress path_progress;
    ArtifactBatchCallback measurement_progress;
    CleanupExclusions exclusions;
};

// Never fails: a failed catalog gives no rows, a failed plan the placeholder rows.
std::vector<RuleScanResult> preview_project_artifacts(
    const ProjectArtifactPreviewInput& input,
    const Result<std::span<const CompiledProjectArtifactRule>, std::string>& catalog,
    const ProjectArtifactPlanServices& services = system_project_artifact_plan_services());

// The row before the worktree guard.
RuleScanResult build_project_artifact_scan_row(const PlannedArtifactRule& rule, std::uint64_t plan_elapsed_ms,
                                               std::size_t planned_rule_count, bool plan_incomplete);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
