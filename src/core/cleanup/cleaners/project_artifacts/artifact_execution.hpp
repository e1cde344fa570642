#pragma once

// Applying project-artifact rules: a fresh plan instead of the scan's, then, for each chosen build
// output, every check again just before it goes: exclusions, the directory's identity, the
// project's markers, the output's place in its project, the coding assistant's checkout, a fresh
// measurement and the authored-content and Git inspection. Only a directory that passes all of
// them is deleted, permanently, through the staging protocol. One result per requested rule.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/cleaners/project_artifacts/artifact_plan.hpp"
#include "core/cleanup/contract/special_cleaner_group.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

struct ProjectArtifactExecutionRequest {
    // Requested project-artifact rules, in request order.
    std::vector<std::string> rule_ids;
    std::vector<std::string> configured_roots;
    bool deep = false;
    const SourceSelectionMap* selections = nullptr;
    // The operation's shared cancel flag; none is never cancelled.
    util::CancelFlag cancel_flag;
    std::uint64_t operation_id = 0;
    CleanupExclusions exclusions;
    bool dry_run = false;
    SpecialCleanerProgress* progress = nullptr;
};

struct ProjectArtifactExecutionServices {
    ProjectArtifactPlanServices plan = system_project_artifact_plan_services();
    // None: the real file system.
    platform::DeletionFileSystem* deletion = nullptr;
};

// Never fails: every problem becomes a result and a log line.
std::vector<CleanupActionResult> execute_project_artifact_rules(
    const ProjectArtifactExecutionRequest& request,
    const Result<std::span<const CompiledProjectArtifactRule>, std::string>& catalog,
    const ProjectArtifactExecutionServices& services = {});

// One planned rule: its candidates (narrowed by the selection) checked and deleted one by one.
CleanupActionResult execute_project_artifact_rule(const PlannedArtifactRule& rule, const SourceFilter* selection,
                                                  const ProjectArtifactExecutionRequest& request,
                                                  const ProjectArtifactExecutionServices& services);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
