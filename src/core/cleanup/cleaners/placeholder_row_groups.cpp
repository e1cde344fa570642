/*
 * Builds the fixed rows for groups that have no cleaner. The Windows system group holds one row
 * per table entry, and the not-applicable group holds the same rows with each marked unavailable.
 * The project-artifact rows are built from the compiled catalog's rule ids.
 */
#include "core/cleanup/cleaners/placeholder_row_groups.hpp"

#include "core/cleanup/cleaners/windows_system_cleanup_table.hpp"
#include "core/cleanup/contract/placeholder_rows.hpp"

namespace sorrelbay::core::cleanup {

const PlaceholderRowGroup& windows_system_placeholder_group() {
    // The rows are built once, when the group is first used.
    static const PlaceholderRowGroup group("windowsSystem", [] {
        std::vector<RuleScanResult> rows;
        for (const auto& entry : kWindowsSystemCleanups) {
            rows.push_back(placeholder_row(std::string(entry.rule_id), RuleCategory::system, RuleGroup::system));
            rows.back().recommended_selected = entry.recommended_selected;
        }
        return rows;
    }());
    return group;
}

const PlaceholderRowGroup& windows_system_not_applicable_group() {
    static const PlaceholderRowGroup group("windowsSystem", [] {
        // Copies the placeholder rows, so both groups keep the same ids and order.
        std::vector<RuleScanResult> rows = windows_system_placeholder_group().fallback_rows();
        for (auto& row : rows) {
            row.status = RuleScanStatus::notApplicable;
            row.available = false;
        }
        return rows;
    }());
    return group;
}

std::vector<RuleScanResult> project_artifact_placeholder_rows(
    const Result<std::span<const cleaners::project_artifacts::CompiledProjectArtifactRule>, std::string>& catalog) {
    std::vector<std::string> ids;
    // A failed catalog gives an empty id list, so no rows come back.
    if (catalog) {
        for (const auto& rule : *catalog) ids.push_back(rule.id);
    }
    return project_artifact_rule_descriptors(ids);
}

}  // namespace sorrelbay::core::cleanup
