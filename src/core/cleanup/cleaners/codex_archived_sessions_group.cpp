/*
 * Builds the registry group for this rule. It holds a placeholder row (limited status, zero
 * elapsed time), plus a preview and a clean that each capture their own copy of the given system.
 * The process's group is built once, on the first call, from the system's own profile, clock and
 * file systems.
 */
#include "core/cleanup/cleaners/codex_archived_sessions.hpp"

namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions {

SingleRuleCleanerGroup codex_archived_sessions_group(ArchivedSessionsSystem system) {
    return SingleRuleCleanerGroup(
        "codexArchivedSessions", kRuleId, [] { return archived_sessions_row(RuleScanStatus::limited, 0); },
        [system](const CleanerGroupPreviewInput& input) {
            return preview_codex_archived_sessions(input.cancellation, input.report_path, system);
        },
        [system](const SourceFilter* selection, const SpecialCleanerDispatchInput& input) {
            return clean_codex_archived_sessions(selection, input.dry_run, input.cancel_flag, system);
        });
}

const SpecialCleanerGroup& codex_archived_sessions_group() {
    static const SingleRuleCleanerGroup group = codex_archived_sessions_group(system_archived_sessions());
    return group;
}

}  // namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions
