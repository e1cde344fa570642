/*
 * Dispatches the registry's command-backed rules to the CommandCleaner instances the group was
 * built with, finding each rule by a linear id lookup over the span. The span's order is the order
 * of every row list the group returns. The process's own cleaners are function-local statics whose
 * addresses registered_command_cleaners hands out.
 */
#include "core/cleanup/cleaners/command_cleaner_group.hpp"

#include <array>

#include "core/cleanup/cleaners/conda_cache_cleaner.hpp"
#include "core/cleanup/cleaners/docker_build_cache_cleaner.hpp"
#include "core/cleanup/contract/special_cleaner_registry.hpp"

namespace sorrelbay::core::cleanup {

// The first cleaner with a matching id wins, and nullptr means the rule is not owned here.
const CommandCleaner* CommandCleanerGroup::cleaner_of(std::string_view rule_id) const {
    for (const auto* cleaner : cleaners_) {
        if (cleaner->rule_id() == rule_id) return cleaner;
    }
    return nullptr;
}

bool CommandCleanerGroup::owns_rule(std::string_view rule_id) const { return cleaner_of(rule_id) != nullptr; }

std::vector<RuleScanResult> CommandCleanerGroup::fallback_rows() const {
    std::vector<RuleScanResult> rows;
    // A default preview is limited, so every fallback row is available but not selectable, with
    // zero counts.
    for (const auto* cleaner : cleaners_) rows.push_back(cleaner->descriptor_row(CommandCleanerPreview{}));
    return rows;
}

std::vector<RuleScanResult> CommandCleanerGroup::preview(const CleanerGroupPreviewInput& input) const {
    const auto& catalog = catalog_or_empty(input.catalog);
    const util::CancellationCheck cancellation = input.cancellation ? input.cancellation : util::never_cancelled();
    std::vector<RuleScanResult> rows;
    for (const auto* cleaner : cleaners_) rows.push_back(cleaner->scan_row(catalog, cancellation));
    return rows;
}

CleanupActionResult CommandCleanerGroup::apply(std::string_view rule_id, const SourceFilter*,
                                               const SpecialCleanerDispatchInput& input) const {
    const auto* cleaner = cleaner_of(rule_id);
    // An unknown rule gets a preflight failure without any catalog lookup.
    if (!cleaner) return build_preflight_failed_action_result(rule_id, CleanupActionKind::command);
    return cleaner->apply(catalog_or_empty(input.catalog), input.dry_run, input.cancellation());
}

std::span<const CommandCleaner* const> registered_command_cleaners() {
    // The statics are built on first call and live for the whole program, so the returned pointers
    // stay valid.
    static const CondaCacheCleaner conda;
    static const DockerBuildCacheCleaner docker;
    static const std::array<const CommandCleaner*, 2> cleaners{&conda, &docker};
    return cleaners;
}

}  // namespace sorrelbay::core::cleanup
