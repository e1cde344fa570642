#pragma once

// "special.macos-universal-binaries": a cleaner with no work on this system. Its row is always
// notApplicable and its apply always fails with cleanerUnavailable, running nothing.

#include "core/cleanup/contract/special_cleaner_group.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::string_view kUniversalBinariesRuleId = "special.macos-universal-binaries";

class UniversalBinaryGroup final : public SpecialCleanerGroup {
public:
    std::string_view group_name() const override { return "universalBinary"; }
    bool owns_rule(std::string_view rule_id) const override { return rule_id == kUniversalBinariesRuleId; }
    std::uint64_t rule_count() const override { return 1; }
    std::vector<RuleScanResult> fallback_rows() const override;
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput& input) const override;
    CleanupActionKind action_kind(std::string_view) const override { return CleanupActionKind::optimize; }
    // A selection changes nothing: the cleaner is unavailable either way.
    bool takes_source_selection(std::string_view) const override { return true; }
    CleanupActionResult apply(std::string_view rule_id, const SourceFilter* selection,
                              const SpecialCleanerDispatchInput& input) const override;
};

CleanupActionResult build_universal_binaries_unavailable_result();

const UniversalBinaryGroup& universal_binary_group() noexcept;

}  // namespace sorrelbay::core::cleanup
