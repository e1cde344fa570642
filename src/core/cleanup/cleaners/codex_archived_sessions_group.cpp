#include "core/cleanup/cleaners/codex_archived_sessions_group.hpp"

#include "core/cleanup/placeholder_rows.hpp"

namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions {

std::vector<RuleScanResult> CodexArchivedSessionsGroup::fallback_rows() const {
    return {placeholder_row(std::string(kRuleId), RuleCategory::development, RuleGroup::development)};
}

std::vector<RuleScanResult> CodexArchivedSessionsGroup::preview(const CleanerGroupPreviewInput& input) const {
    return {preview_codex_archived_sessions(input.cancellation, input.report_path, system_)};
}

CleanupActionResult CodexArchivedSessionsGroup::apply(std::string_view, const SourceFilter* selection,
                                                      const SpecialCleanerDispatchInput& input) const {
    return clean_codex_archived_sessions(selection, input.dry_run, input.cancel_flag, system_);
}

const CodexArchivedSessionsGroup& codex_archived_sessions_group() {
    static const CodexArchivedSessionsGroup group(system_archived_sessions());
    return group;
}

}  // namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions
