/*
 * Validates an artifact directory against its project root, and builds the failed delete result
 * used when a rule cannot run at all. The check runs from cheap to strict: equality with the root,
 * the entry's facts, the link and mount guard, then canonical resolution. It returns the canonical
 * path only when that path lies strictly inside the root.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_candidate.hpp"

#include "core/shared/path_guard.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

Result<fs::path, std::string> check_artifact_candidate(const fs::path& project_directory, const fs::path& artifact_path,
                                                       const DiscoveryFileSystem& files) {
    // Compared before any facts are read, so the root itself is refused even though it is a real
    // directory.
    if (platform::platform_paths_equivalent(artifact_path, project_directory)) {
        return Unexpected(std::string(kArtifactEqualsProjectRoot));
    }
    auto facts = files.entry_facts(artifact_path);
    if (!facts) return Unexpected(facts.error().display());
    if (!platform::is_plain_directory(*facts)) return Unexpected(std::string(kArtifactNotRealDirectory));
    // Catches a link above the artifact, and on linux a mount point at or below the project.
    if (auto checked = ensure_path_in_root_has_no_links(artifact_path, project_directory, files.guard()); !checked) {
        return Unexpected(checked.error().text());
    }
    auto canonical = resolve_link_free_path_in_root(artifact_path, project_directory, files.guard());
    if (!canonical) return Unexpected(canonical.error().text());
    // The resolved path is checked again, because resolution can still land on the root or outside
    // it.
    if (platform::platform_paths_equivalent(*canonical, project_directory) ||
        !platform::platform_path_is_within(*canonical, project_directory)) {
        return Unexpected(std::string(kArtifactEscapedProjectRoot));
    }
    return std::move(*canonical);
}

CleanupActionResult failed_project_artifact_action(std::string_view rule_id, CleanupReasonCode reason) {
    CleanupActionResult result;
    result.rule_id = std::string(rule_id);
    result.action_kind = CleanupActionKind::delete_;
    result.status = CleanupActionStatus::failed;
    result.reason_code = reason;
    result.failed_item_count = 1;
    return result;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
