/*
 * Builds the scan result from what a scan gathered: one row per plan rule, then the special
 * cleaners' rows appended after them, plus application icons, totals and pass-through timing and
 * inventory fields. Measurements are used only when present and sized to the rules; otherwise
 * zeroed ones stand in, so every rule still gets a row. Cleaner rows are tallied before they are
 * moved into the result, and the summary log line is written last, after every result field it
 * reports has been set.
 */
#include "core/cleanup/scan/scan_result_assembly.hpp"

#include <string_view>
#include <utility>

#include "core/cleanup/requests/applicability_names.hpp"
#include "core/cleanup/scan/source_samples.hpp"
#include "core/shared/collection_helpers.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "core/cleanup/scan/scan_log_target.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Adapts the process index lookup to the single-name predicate that collect_running_process_names
// takes, so the lambda below only has to capture the index pointer.
bool index_runs(const rules::RunningProcessIndex& index, std::string_view name) {
    return applications::executable_name_in_process_index(index, name);
}

}  // namespace

// Maps by numeric value through the shared uint8_t representation, not by name, so both
// enumerations must list their members in the same order for a category to land on the matching
// RuleCategory.
RuleCategory rule_category_of(rules::CleanupRuleCategory category) noexcept {
    return static_cast<RuleCategory>(static_cast<std::uint8_t>(category));
}

// Maps by name, unlike rule_category_of; a value outside the listed enumerators, such as one
// produced by a cast, falls through the switch and lands in the custom group.
RuleGroup rule_group_of(rules::CleanupRuleCategory category) noexcept {
    using C = rules::CleanupRuleCategory;
    switch (category) {
        case C::Custom: return RuleGroup::custom;
        case C::System: return RuleGroup::system;
        case C::Browser: return RuleGroup::browser;
        case C::Application: return RuleGroup::application;
        case C::Development: return RuleGroup::development;
        case C::Project: return RuleGroup::project;
        case C::Xcode: return RuleGroup::xcode;
        case C::ApplicationOptimization: return RuleGroup::applicationOptimization;
        case C::Ai: return RuleGroup::ai;
        case C::Container: return RuleGroup::container;
    }
    return RuleGroup::custom;
}

// Precedence example: an unavailable rule with bytes is still notApplicable; 10 bytes with a
// running process gives requiresClose; 0 bytes with 2 skipped entries gives limited; 0 bytes and 0
// skipped gives clean.
RuleScanStatus rule_row_status(bool available, std::uint64_t bytes, bool processes_running,
                               std::uint64_t skipped_count) noexcept {
    if (!available) return RuleScanStatus::notApplicable;
    if (bytes > 0) return processes_running ? RuleScanStatus::requiresClose : RuleScanStatus::found;
    return skipped_count > 0 ? RuleScanStatus::limited : RuleScanStatus::clean;
}

std::string result_group_counts(const std::vector<RuleScanResult>& rows) {
    std::map<std::string_view, std::uint64_t> counts;  // byte order of the names
    for (const auto& row : rows) {
        // Only selectable rows count, so a group whose rows all found nothing is absent. Example:
        // one selectable ai row, two selectable and one unselectable development row give
        // "ai:1,development:2".
        if (row.selectable) ++counts[rule_group_name(row.group)];
    }
    // Stays empty when no row is selectable, so the log field is then an empty string.
    std::string out;
    for (const auto& [group, count] : counts) {
        if (!out.empty()) out += ',';
        out += group;
        out += ':';
        out += std::to_string(count);
    }
    return out;
}

CleanupScanResult assemble_scan_result(ScanAssemblyInput input) {
    const auto& rules = input.rules;
    const ScanMeasurements empty = ScanMeasurements::zeroed(rules.size());
    // A null pointer or a totals vector whose size differs from the rule count falls back to the
    // zeroed set, so totals, sources and elapsed_ms are all read at the same index i below.
    const ScanMeasurements& m =
        input.measurements != nullptr && input.measurements->totals.size() == rules.size() ? *input.measurements
                                                                                          : empty;

    // Cleaner statistics.
    std::uint64_t cleaner_ready = 0, cleaner_limited = 0, cleaner_not_applicable = 0, cleaner_elapsed = 0;
    // These tallies must run before the cleaner rows are moved into result.rules further down.
    for (const auto& row : input.cleaner_rows) {
        // Both found and clean count as ready; a requiresClose cleaner row counts in none of the
        // three tallies.
        if (row.status == RuleScanStatus::found || row.status == RuleScanStatus::clean) ++cleaner_ready;
        if (row.status == RuleScanStatus::limited) ++cleaner_limited;
        if (row.status == RuleScanStatus::notApplicable) ++cleaner_not_applicable;
        // Saturating, so a huge elapsed value clamps at the maximum instead of wrapping.
        util::saturating_accumulate(cleaner_elapsed, row.scan_elapsed_ms);
    }
    const std::uint64_t cleaner_count = input.cleaner_rows.size();

    RuleNameMap names;
    // Keyed by rule id; if two rules share an id, the later rule's condition names replace the
    // earlier ones.
    for (const auto& rule : rules) names[rule.id] = collect_applicability_condition_names(rule.applicability);

    CleanupScanResult result;
    std::uint64_t warnings = 0;
    // Warnings are every rule's skipped entries plus each limited cleaner row. Example: skipped
    // counts 3 and 2 with one limited cleaner give 6.
    for (const auto& totals : m.totals) util::saturating_accumulate(warnings, totals.skipped_count);
    util::saturating_accumulate(warnings, cleaner_limited);
    result.warning_count = warnings;

    // Room for the rule rows and the cleaner rows appended after them.
    result.rules.reserve(rules.size() + input.cleaner_rows.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const auto& rule = rules[i];
        const auto& totals = m.totals[i];
        RuleScanResult row;
        row.rule_id = rule.id;
        row.category = rule_category_of(rule.category);
        row.group = rule_group_of(rule.category);
        // Any risk other than Safe is shown as recoverable.
        row.risk = rule.risk == rules::SourceRisk::Safe ? RuleRisk::safe : RuleRisk::recoverable;
        row.default_selected = rule.default_selected;
        row.recommended_selected = rule.recommended_selected;
        row.requires_app_close = rule.requires_app_close;
        row.bytes = totals.bytes;
        row.file_count = totals.file_count;
        // An applicable vector shorter than the rules leaves the uncovered rules unavailable, and
        // so not selectable.
        row.available = i < input.applicable.size() && input.applicable[i];
        row.selectable = row.available && row.bytes > 0;
        // Running processes are looked up only for a rule that found bytes, requires the app to
        // close, and has a process snapshot; otherwise the list stays empty and the status cannot
        // become requiresClose.
        if (row.bytes > 0 && rule.requires_app_close && input.process_index != nullptr) {
            const auto* index = input.process_index;
            row.running_processes = collect_running_process_names(
                rule.required_stopped_processes, [index](std::string_view name) { return index_runs(*index, name); });
        }
        row.status = rule_row_status(row.available, row.bytes, !row.running_processes.empty(), totals.skipped_count);
        // Sample selection drops empty sources and cuts the list, keeping the pre-cut count for
        // source_count.
        auto samples = select_source_samples(m.sources[i]);
        row.sources = std::move(samples.samples);
        row.source_count = samples.source_count;
        row.sources_truncated = samples.sources_truncated;
        row.scan_elapsed_ms = m.elapsed_ms[i];
        result.rules.push_back(std::move(row));
    }
    // Cleaner rows keep their own status and fields and follow every rule row; they are moved out
    // of the input.
    for (auto& row : input.cleaner_rows) result.rules.push_back(std::move(row));

    // The local empty catalog outlives the reference below, since both live until the function
    // returns.
    const auto no_catalog = applications::empty_application_catalog();
    const rules::ApplicationInventory& catalog = input.catalog != nullptr ? *input.catalog : no_catalog;
    // Icons are resolved over all rows, cleaner rows included.
    result.application_icons = resolve_application_icons(result.rules, catalog, input.process_index, names);

    // These counts also run over the combined rows, so cleaner rows add to found, truncated and
    // clean counts.
    std::uint64_t found_count = 0, truncated = 0, clean_count = 0;
    for (const auto& row : result.rules) {
        if (row.selectable) ++found_count;
        if (row.sources_truncated) ++truncated;
        if (row.status == RuleScanStatus::clean) ++clean_count;
    }
    // Runs before the log, which reads applicable_rule_count, filtered_rule_count and
    // reclaimable_bytes from the result; this function sets none of those itself.
    apply_scan_row_totals(result);
    const std::uint64_t row_count = result.rules.size();
    const std::string group_counts = result_group_counts(result.rules);

    result.disk = std::move(input.disk);
    result.missing_custom_root_count = input.missing_custom_root_count;
    result.applicability_elapsed_ms = input.applicability_elapsed_ms;
    result.inventory_application_count = catalog.application_count;
    result.inventory_process_count = input.process_index != nullptr ? input.process_index->process_count : 0;
    // An empty clock function yields 0 instead of throwing bad_function_call.
    result.elapsed_ms = input.scan_elapsed_ms ? input.scan_elapsed_ms() : 0;

    SORRELBAY_LOG(log::Level::Info, kScanTarget,
                  log::Event("cleanup_scan_finished")
                      .field("operation_id", input.operation_id)
                      .field("rule_count", row_count)
                      .field("custom_rule_count", input.custom_rule_count)
                      .field("include_standard_rules", input.include_standard_rules)
                      .field("applicable_rule_count", result.applicable_rule_count)
                      .field("filtered_rule_count", result.filtered_rule_count)
                      .field("found_count", found_count)
                      .field("clean_count", clean_count)
                      .field("truncated_source_rule_count", truncated)
                      .raw("result_group_counts", group_counts)
                      .field("reclaimable_bytes", result.reclaimable_bytes)
                      .field("skipped_count", result.warning_count)
                      .field("applicability_elapsed_ms", result.applicability_elapsed_ms)
                      .field("filesystem_scan_elapsed_ms", input.filesystem_scan_elapsed_ms)
                      .field("cleaner_count", cleaner_count)
                      .field("cleaner_ready_count", cleaner_ready)
                      .field("cleaner_limited_count", cleaner_limited)
                      .field("cleaner_not_applicable_count", cleaner_not_applicable)
                      .field("cleaner_scan_elapsed_ms", cleaner_elapsed)
                      .field("cleaner_wall_elapsed_ms", input.cleaner_wall_elapsed_ms)
                      .field("cleaner_wait_ms", input.cleaner_wait_ms)
                      .field("process_snapshot_wait_ms", input.process_snapshot_wait_ms)
                      .field("inventory_application_count", result.inventory_application_count)
                      .field("inventory_process_count", result.inventory_process_count)
                      .field("application_icon_count", static_cast<std::uint64_t>(result.application_icons.size()))
                      .field("elapsed_ms", result.elapsed_ms)
                      .text());
    return result;
}

}  // namespace sorrelbay::core::cleanup
