/*
 * Answers for the universal-binaries rule without doing any work. The fallback row is limited but
 * available, while a preview row is notApplicable and unavailable. Apply ignores all its arguments
 * and returns a failed cleanerUnavailable result with one failed item. The group exists as one
 * function-local static.
 */
#include "core/cleanup/cleaners/universal_binary_group.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Rows of this rule are never selectable, whatever their status.
RuleScanResult universal_binary_row(RuleScanStatus status, bool available) {
    RuleScanResult row;
    row.rule_id = std::string(kUniversalBinariesRuleId);
    row.category = RuleCategory::applicationOptimization;
    row.group = RuleGroup::applicationOptimization;
    row.risk = RuleRisk::recoverable;
    row.status = status;
    row.available = available;
    row.selectable = false;
    return row;
}

}  // namespace

std::vector<RuleScanResult> UniversalBinaryGroup::fallback_rows() const {
    return {universal_binary_row(RuleScanStatus::limited, true)};
}

// The preview reads nothing from its input.
std::vector<RuleScanResult> UniversalBinaryGroup::preview(const CleanerGroupPreviewInput&) const {
    return {universal_binary_row(RuleScanStatus::notApplicable, false)};
}

CleanupActionResult UniversalBinaryGroup::apply(std::string_view, const SourceFilter*,
                                                const SpecialCleanerDispatchInput&) const {
    return build_universal_binaries_unavailable_result();
}

// One failed item, so the caller records a failure rather than an empty success.
CleanupActionResult build_universal_binaries_unavailable_result() {
    CleanupActionResult result;
    result.rule_id = std::string(kUniversalBinariesRuleId);
    result.action_kind = CleanupActionKind::optimize;
    result.status = CleanupActionStatus::failed;
    result.reason_code = CleanupReasonCode::cleanerUnavailable;
    result.failed_item_count = 1;
    return result;
}

// Built on the first call; the language makes that initialization thread-safe.
const UniversalBinaryGroup& universal_binary_group() noexcept {
    static const UniversalBinaryGroup group;
    return group;
}

}  // namespace sorrelbay::core::cleanup
