#pragma once

// The AI model stores as a group of the special-cleaner registry: one rule per provider, previewed
// in table order, each applied by deleting what this process's preview recorded for it.

#include "core/cleanup/contract/special_cleaner_group.hpp"

namespace sorrelbay::core::cleanup::ai_models {

class AiModelGroup final : public SpecialCleanerGroup {
public:
    std::string_view group_name() const override { return "aiModel"; }
    bool owns_rule(std::string_view rule_id) const override;
    std::uint64_t rule_count() const override;
    // Each provider's stored preview is removed first, so a later apply of it fails its preflight.
    std::vector<RuleScanResult> fallback_rows() const override;
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput& input) const override;
    CleanupActionKind action_kind(std::string_view) const override { return CleanupActionKind::delete_; }
    bool takes_source_selection(std::string_view) const override { return true; }
    CleanupActionResult apply(std::string_view rule_id, const SourceFilter* selection,
                              const SpecialCleanerDispatchInput& input) const override;
};

const AiModelGroup& ai_model_group() noexcept;

}  // namespace sorrelbay::core::cleanup::ai_models
