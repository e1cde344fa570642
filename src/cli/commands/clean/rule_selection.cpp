/*
 * Picks which scanned rules an apply takes and sums their size. Rows are kept in scan order, and
 * the byte total saturates instead of wrapping.
 */
#include "cli/commands/clean/rule_selection.hpp"

#include "base/saturating.hpp"

namespace sorrelbay::cli {

std::vector<SelectedRule> select_rules_for_apply(const std::vector<core::cleanup::RuleScanResult>& rules,
                                                 CleanupSelection selection) {
    std::vector<SelectedRule> selected;
    for (const auto& rule : rules) {
        // Empty rows are dropped even when selectable, so a selection never holds a zero-byte
        // rule.
        if (!rule.selectable || rule.bytes == 0) continue;
        // Under All, recommended_selected is ignored; any other selection requires it.
        if (selection != CleanupSelection::All && !rule.recommended_selected) continue;
        selected.push_back(SelectedRule{rule.rule_id, rule.bytes});
    }
    return selected;
}

std::uint64_t selected_bytes(const std::vector<SelectedRule>& selected) noexcept {
    std::uint64_t total = 0;
    // Sticks at the maximum of std::uint64_t instead of wrapping, so a huge total cannot come out
    // small.
    for (const auto& rule : selected) util::saturating_accumulate(total, rule.bytes);
    return total;
}

}  // namespace sorrelbay::cli
