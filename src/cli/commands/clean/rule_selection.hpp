#pragma once

// Which rows of a scan an apply takes: selectable, not empty and, for the recommended selection,
// recommended.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "core/cleanup/contract/scan_result.hpp"

namespace sorrelbay::cli {

struct SelectedRule {
    std::string rule_id;
    std::uint64_t bytes = 0;
};

// In the scan's order.
std::vector<SelectedRule> select_rules_for_apply(const std::vector<core::cleanup::RuleScanResult>& rules,
                                                 CleanupSelection selection);

// Saturating sum of the selected rows' bytes.
std::uint64_t selected_bytes(const std::vector<SelectedRule>& selected) noexcept;

}  // namespace sorrelbay::cli
