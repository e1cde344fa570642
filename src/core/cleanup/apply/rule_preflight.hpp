#pragma once

// The validation-stage measure of one selected rule before anything is deleted: what its roots
// hold that the plan gives to it, outside the exclusions, and whether the sources a selection
// names still hold any of it.

#include <cstdint>
#include <string>

#include "core/cleanup/requests/directory_tree_measure.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "core/cleanup/rules/scan_plan.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "base/result.hpp"

namespace sorrelbay::core::cleanup {

struct RulePreflightMeasure {
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    std::uint64_t skipped_count = 0;

    friend bool operator==(const RulePreflightMeasure&, const RulePreflightMeasure&) = default;
};

// The roots are measured as the rule writes them (a missing root measures nothing). Fails only
// with the selection check's "a selected cleanup source is no longer available".
Result<RulePreflightMeasure, std::string> measure_rule_preflight(const rules::ScanPlan& plan,
                                                                 std::uint64_t rule_index,
                                                                 const SourceFilter* selection,
                                                                 const CleanupExclusions& exclusions);
Result<RulePreflightMeasure, std::string> measure_rule_preflight(platform::DeletionFileSystem& fs,
                                                                 const rules::ScanPlan& plan,
                                                                 std::uint64_t rule_index,
                                                                 const SourceFilter* selection,
                                                                 const CleanupExclusions& exclusions);

}  // namespace sorrelbay::core::cleanup
