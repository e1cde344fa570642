#pragma once

// Placeholder scan rows for the project-artifact rules: listed, never selectable, not measured.

#include <string>
#include <vector>

#include "core/cleanup/scan_result.hpp"

namespace sorrelbay::core::cleanup {

// One row per rule identifier, in order; only the identifier differs between rows.
std::vector<RuleScanResult> project_artifact_rule_descriptors(const std::vector<std::string>& rule_ids);

}  // namespace sorrelbay::core::cleanup
