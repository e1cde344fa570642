/*
 * Builds placeholder scan rows, which have fixed values in every field except identifier, category
 * and group, and a list of project-category rows made from rule identifiers.
 */
#include "core/cleanup/contract/placeholder_rows.hpp"

namespace sorrelbay::core::cleanup {

// Every scalar field is set explicitly, so two placeholders with the same identifier, category and
// group are identical. Because selectable is false, compute_scan_row_totals adds none of their
// bytes.
RuleScanResult placeholder_row(std::string rule_id, RuleCategory category, RuleGroup group) {
    RuleScanResult row;
    row.rule_id = std::move(rule_id);
    row.category = category;
    row.group = group;
    row.risk = RuleRisk::recoverable;
    row.default_selected = false;
    row.recommended_selected = false;
    row.bytes = 0;
    row.file_count = 0;
    row.available = true;
    row.selectable = false;
    row.status = RuleScanStatus::limited;
    row.requires_app_close = false;
    row.source_count = 0;
    row.sources_truncated = false;
    row.scan_elapsed_ms = 0;
    return row;
}

std::vector<RuleScanResult> project_artifact_rule_descriptors(const std::vector<std::string>& rule_ids) {
    std::vector<RuleScanResult> rows;
    // One row is reserved per identifier. Duplicate identifiers are kept, each giving its own row.
    rows.reserve(rule_ids.size());
    for (const std::string& id : rule_ids) rows.push_back(placeholder_row(id, RuleCategory::project, RuleGroup::project));
    return rows;
}

}  // namespace sorrelbay::core::cleanup
