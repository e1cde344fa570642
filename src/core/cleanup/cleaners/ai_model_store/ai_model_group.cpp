/*
 * Plugs the AI model cleaner into the special-cleaner registry: rule ownership and count come from
 * the provider table, previews and fallback rows are built by the preview code, and each apply
 * runs the cleanup against the real system.
 */
#include "core/cleanup/cleaners/ai_model_store/ai_model_group.hpp"

#include "core/cleanup/cleaners/ai_model_store/ai_model_cleanup.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_preview.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_providers.hpp"

namespace sorrelbay::core::cleanup::ai_models {

bool AiModelGroup::owns_rule(std::string_view rule_id) const { return is_ai_model_rule_id(rule_id); }

std::uint64_t AiModelGroup::rule_count() const { return ai_model_providers().size(); }

std::vector<RuleScanResult> AiModelGroup::fallback_rows() const { return collect_ai_model_rule_descriptors(); }

std::vector<RuleScanResult> AiModelGroup::preview(const CleanerGroupPreviewInput& input) const {
    // A missing cancellation check is replaced by util::never_cancelled(), so the preview is
    // always handed a callable check.
    return preview_ai_model_storage(input.cancellation ? input.cancellation : util::never_cancelled(),
                                    input.report_path, input.add_measured);
}

CleanupActionResult AiModelGroup::apply(std::string_view rule_id, const SourceFilter* selection,
                                        const SpecialCleanerDispatchInput& input) const {
    return clean_ai_model_storage(rule_id, selection, input.dry_run, input.cancel_flag, system_ai_model_cleanup());
}

const AiModelGroup& ai_model_group() noexcept {
    // Function-local static: built once on first call and shared by every caller.
    static const AiModelGroup group;
    return group;
}

}  // namespace sorrelbay::core::cleanup::ai_models
