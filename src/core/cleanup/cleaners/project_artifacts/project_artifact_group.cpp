/*
 * Adapts the project-artifact catalog to the special cleaner group interfaces. Each method fetches
 * the process catalog and forwards to the preview, placeholder or execution helper, first turning
 * the registry's input structure into the matching project-artifact request type. The group holds
 * no state of its own, and a single static instance is handed out to all callers.
 */
#include "core/cleanup/cleaners/project_artifacts/project_artifact_group.hpp"

#include "core/cleanup/cleaners/placeholder_row_groups.hpp"
#include "core/cleanup/cleaners/project_artifacts/artifact_execution.hpp"
#include "core/cleanup/cleaners/project_artifacts/artifact_preview.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_artifact_catalog.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

std::uint64_t ProjectArtifactGroup::rule_count() const {
    const auto catalog = project_artifact_catalog_rules();
    // A failed catalog counts as zero rules instead of reporting its error.
    return catalog ? catalog->size() : 0;
}

std::vector<RuleScanResult> ProjectArtifactGroup::fallback_rows() const {
    // The whole catalog Result, error included, goes to the placeholder builder, which decides
    // what a failed catalog produces.
    return project_artifact_placeholder_rows(project_artifact_catalog_rules());
}

std::vector<RuleScanResult> ProjectArtifactGroup::preview(const CleanerGroupPreviewInput& input) const {
    ProjectArtifactPreviewInput preview_input;
    preview_input.configured_roots = input.project_roots;
    preview_input.deep = input.deep_discovery;
    preview_input.cancellation = input.cancellation;
    // Each callback is wrapped only when it is set, so an unset input callback leaves the
    // preview's callback unset instead of holding a wrapper around an empty function.
    if (input.report_path) {
        preview_input.path_progress = [report = input.report_path](const fs::path& path) { report(path); };
    }
    if (input.add_measured) {
        preview_input.measurement_progress = [add = input.add_measured](const fs::path& path, std::uint64_t files,
                                                                         std::uint64_t bytes) { add(path, files, bytes); };
    }
    // Exclusions are copied only when present; otherwise the preview input keeps the value its
    // struct starts with.
    if (input.exclusions) preview_input.exclusions = *input.exclusions;
    return preview_project_artifacts(preview_input, project_artifact_catalog_rules());
}

// Ownership is decided by membership in the process catalog, so a failed catalog owns no rule ids.
bool ProjectArtifactGroup::owns_rule(std::string_view rule_id) const { return is_project_artifact_rule_id(rule_id); }

std::vector<CleanupActionResult> ProjectArtifactGroup::execute(const std::vector<std::string>& rule_ids,
                                                               const SpecialCleanerDispatchInput& input) const {
    ProjectArtifactExecutionRequest request;
    request.rule_ids = rule_ids;
    request.configured_roots = input.project_roots;
    request.deep = input.deep_discovery;
    request.selections = input.selections;
    request.cancel_flag = input.cancel_flag;
    request.operation_id = input.operation_id;
    if (input.exclusions) request.exclusions = *input.exclusions;
    request.dry_run = input.dry_run;
    request.progress = input.progress;
    // Execution reads the same process catalog as the preview, so both see one rule set for the
    // life of the process.
    return execute_project_artifact_rules(request, project_artifact_catalog_rules());
}

const ProjectArtifactGroup& project_artifact_group() noexcept {
    // Constructed on the first call and shared by all later callers.
    static const ProjectArtifactGroup group;
    return group;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
