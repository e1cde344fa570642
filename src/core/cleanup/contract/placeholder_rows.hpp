#pragma once

// Placeholder scan rows: listed, never selectable, not measured.

#include <string>
#include <vector>

#include "core/cleanup/contract/scan_result.hpp"

namespace sorrelbay::core::cleanup {

// Status limited, available, not selectable, risk recoverable, every flag false, every count 0.
RuleScanResult placeholder_row(std::string rule_id, RuleCategory category, RuleGroup group);

// One project-artifact row per rule identifier, in order; only the identifier differs between rows.
std::vector<RuleScanResult> project_artifact_rule_descriptors(const std::vector<std::string>& rule_ids);

}  // namespace sorrelbay::core::cleanup
