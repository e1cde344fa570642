/*
 * Measures, before deletion, what one rule would remove over all its roots: bytes, files and
 * skipped entries. It uses the same matcher and plan ownership tests as the apply walk. When a
 * source selection is given, it then checks the sources found against that selection and returns
 * an error instead of the measure if they do not satisfy it. The overload without a file system
 * measures through the system's.
 */
#include "core/cleanup/apply/rule_preflight.hpp"

#include "core/cleanup/requests/rule_entry_ownership.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

Result<RulePreflightMeasure, std::string> measure_rule_preflight(const rules::ScanPlan& plan,
                                                                 std::uint64_t rule_index,
                                                                 const SourceFilter* selection,
                                                                 const CleanupExclusions& exclusions) {
    return measure_rule_preflight(platform::system_deletion_file_system(), plan, rule_index, selection, exclusions);
}

Result<RulePreflightMeasure, std::string> measure_rule_preflight(platform::DeletionFileSystem& fs,
                                                                 const rules::ScanPlan& plan,
                                                                 std::uint64_t rule_index,
                                                                 const SourceFilter* selection,
                                                                 const CleanupExclusions& exclusions) {
    // An out-of-range index gives an all-zero measure, not an error.
    if (rule_index >= plan.rules.size()) return RulePreflightMeasure{};
    const rules::CompiledCleanupRule& rule = plan.rules[rule_index];
    // Collects across all roots the sources that ownership checks met; it is read only after the
    // loop, for the selection check.
    PreflightSources seen;

    // Without exclusions nothing is skipped, and no directory's path has to be built for the test.
    MeasureSkip skip;
    if (!exclusions.roots.empty() || !exclusions.derived_roots.empty()) {
        skip = [&exclusions](const std::filesystem::path& path) { return path_within_exclusions(exclusions, path); };
    }
    // One measure over every root: a file linked from two of them counts once.
    DirectoryTreeMeasure roots_measure;
    for (const auto& root : rule.roots) {
        // Captures the loop's root by reference; it is used only within this iteration's measure
        // call.
        const MeasureMatcher matcher = [&rule, &root](const WalkedEntry& entry, const platform::EntryFacts& facts) {
            return rules::matcher_accepts_place(root, entry.place(), matcher_facts_of(facts), rule.matcher);
        };
        // Settled once for the root where the plan allows: then no entry needs its path.
        const auto below = ownership_below_root(plan, root);
        const MeasureAccept accept = [&](const WalkedEntry& entry, const platform::EntryFacts& facts) {
            return preflight_entry_owned(plan, rule_index, root, below ? &*below : nullptr, seen, selection, entry,
                                         facts);
        };
        // The root is passed both as the tree to measure and as the rule root that entry places
        // are taken relative to.
        roots_measure.add(measure_matching_directory_tree(fs, root, root, matcher, accept, skip));
    }
    if (selection != nullptr) {
        // A failed selection check discards the whole measure and returns only its error text.
        if (auto checked = check_selected_rule_sources(*selection, seen.paths); !checked) {
            return Unexpected(checked.error());
        }
    }
    // Only bytes, file count and skipped count leave the combined measure.
    RulePreflightMeasure totals;
    totals.bytes = roots_measure.bytes;
    totals.file_count = roots_measure.file_count;
    totals.skipped_count = roots_measure.skipped_count;
    return totals;
}

}  // namespace sorrelbay::core::cleanup
