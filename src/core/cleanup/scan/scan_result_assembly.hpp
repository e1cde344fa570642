#pragma once

// Turns what a scan gathered (the plan's rules, the per-rule measurements, the applicability
// verdicts, the running processes, the application catalog and the special cleaners' rows) into
// the scan result, and writes the line that summarises the scan.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/cleanup/scan/application_icons.hpp"
#include "core/cleanup/rules/applicability.hpp"
#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/scan/scan_measurements.hpp"
#include "core/cleanup/contract/scan_result.hpp"

namespace sorrelbay::core::cleanup {

struct ScanAssemblyInput {
    std::uint64_t operation_id = 0;
    std::span<const rules::CompiledCleanupRule> rules;
    const ScanMeasurements* measurements = nullptr;  // one element per rule
    std::vector<bool> applicable;                    // one flag per rule
    const rules::RunningProcessIndex* process_index = nullptr;  // none when no snapshot was taken
    const rules::ApplicationInventory* catalog = nullptr;       // none: the empty catalog
    std::vector<RuleScanResult> cleaner_rows;  // in preview order
    DiskSummary disk;
    std::uint64_t missing_custom_root_count = 0;
    std::uint64_t custom_rule_count = 0;
    bool include_standard_rules = true;
    std::uint64_t applicability_elapsed_ms = 0;
    std::uint64_t filesystem_scan_elapsed_ms = 0;
    std::uint64_t cleaner_wall_elapsed_ms = 0;
    std::uint64_t cleaner_wait_ms = 0;
    std::uint64_t process_snapshot_wait_ms = 0;
    std::function<std::uint64_t()> scan_elapsed_ms;  // the scan clock
};

RuleGroup rule_group_of(rules::CleanupRuleCategory category) noexcept;
RuleCategory rule_category_of(rules::CleanupRuleCategory category) noexcept;

// The rule rows' status table, first matching line wins.
RuleScanStatus rule_row_status(bool available, std::uint64_t bytes, bool processes_running,
                               std::uint64_t skipped_count) noexcept;

// Selectable rows per group, groups in byte order of their names: "ai:1,development:2".
std::string result_group_counts(const std::vector<RuleScanResult>& rows);

// The result without customScanId and scannedAtMs, which the driver fills in; logs
// "cleanup_scan_finished".
CleanupScanResult assemble_scan_result(ScanAssemblyInput input);

}  // namespace sorrelbay::core::cleanup
