/*
 * Runs the archived-sessions execution. It resolves the root and the clock from the system, lists
 * the candidates afresh and narrows them to the selection. It then either reports the totals (dry
 * run) or deletes each listed file after reopening it and confirming it is unchanged. A missing
 * root, an incomplete listing or a refused selection gives one failed item with preflightFailed,
 * and a cancelled listing gives blocked. Failures on single files are counted and the loop goes
 * on; the counters are logged before the result is built.
 */
#include "core/cleanup/cleaners/codex_archived_sessions.hpp"

#include "core/filesystem/permanent_delete.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "base/unix_time.hpp"

namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions {

namespace {

namespace fs = std::filesystem;

// Base of every result of this rule: a delete action with the given status and reason, every count
// left at its default.
CleanupActionResult session_result(CleanupActionStatus status, std::optional<CleanupReasonCode> reason) {
    CleanupActionResult result;
    result.rule_id = std::string(kRuleId);
    result.action_kind = CleanupActionKind::delete_;
    result.status = status;
    result.reason_code = reason;
    return result;
}

CleanupActionResult preflight_failed() {
    CleanupActionResult result = session_result(CleanupActionStatus::failed, CleanupReasonCode::preflightFailed);
    result.failed_item_count = 1;
    return result;
}

// The opened file is still the one listed: a plain file of the listed size and last-write time.
bool still_as_listed(const filesystem::PermanentDeleteTarget& target, const ArchivedSessionFile& session) {
    // Directories and entries carrying any refused attribute fail outright. The optional times are
    // compared as they are, so a file listed with no time (written before 1970) passes only if the
    // opened target also reports none.
    if (target.is_directory() || (target.attributes() & platform::kRefusedEntryAttributes) != 0) return false;
    return target.size() == session.size && target.modified_unix_ms() == session.modified_ms;
}

}  // namespace

CleanupActionResult clean_codex_archived_sessions(const SourceFilter* selection, bool dry_run,
                                                  const util::CancelFlag& cancel_flag) {
    return clean_codex_archived_sessions(selection, dry_run, cancel_flag, system_archived_sessions());
}

CleanupActionResult clean_codex_archived_sessions(const SourceFilter* selection, bool dry_run,
                                                  const util::CancelFlag& cancel_flag,
                                                  const ArchivedSessionsSystem& system) {
    const auto root = codex_archived_sessions_root(system);
    // Without a profile there is no place to look, and this is reported as a preflight failure
    // rather than as nothing found.
    if (!root) return preflight_failed();
    const auto& files = system.files ? *system.files : project_artifacts::system_discovery_file_system();
    const std::uint64_t now = system.now_unix_ms ? system.now_unix_ms() : util::now_unix_ms();
    const util::CancellationCheck cancellation =
        cancel_flag ? util::cancellation_from_flag(cancel_flag) : util::never_cancelled();
    // The empty callback means the execution reports no paths while listing. One unreadable entry
    // makes the listing incomplete and ends the run as preflightFailed, so nothing is deleted from
    // a partial listing.
    auto sessions = enumerate_codex_archived_sessions(*root, now, cancellation, {}, files);
    if (!sessions) {
        if (sessions.error() == EnumerationMark::cancelled) {
            return session_result(CleanupActionStatus::blocked, CleanupReasonCode::cancelled);
        }
        return preflight_failed();
    }

    std::vector<ArchivedSessionFile> kept;
    if (selection != nullptr) {
        // The whole listing is checked against the selection first, and a refusal deletes nothing.
        // Only after that are the sessions the filter admits moved into kept.
        if (!check_selected_codex_session_sources(*selection, *sessions)) return preflight_failed();
        for (ArchivedSessionFile& session : *sessions) {
            if (source_filter_admits_path(*selection, session.path)) kept.push_back(std::move(session));
        }
    } else {
        kept = std::move(*sessions);
    }
    std::uint64_t expected = 0;
    // The sum saturates at the type's maximum instead of wrapping; for example, sizes 100 and 40
    // give 140.
    for (const ArchivedSessionFile& session : kept) util::saturating_accumulate(expected, session.size);

    // A dry run reports the expected bytes and the number of kept files without opening any of
    // them.
    if (dry_run) return previewed_cleanup_result(kRuleId, CleanupActionKind::delete_, expected, kept.size());

    platform::DeletionFileSystem& deletion = system.deletion ? *system.deletion : platform::system_deletion_file_system();
    CleanupCounters counted;
    counted.bytes_expected = expected;
    for (const ArchivedSessionFile& session : kept) {
        // Checked before each file: files already deleted stay counted, and the remaining ones are
        // not attempted.
        if (util::is_cancellation_requested(cancellation)) {
            counted.cancelled = true;
            break;
        }
        auto target = filesystem::open_deletion_target(session.path, deletion);
        // A file that cannot be opened, or that changed since it was listed, counts as failed and
        // is left in place.
        if (!target || !still_as_listed(*target, session)) {
            util::saturating_accumulate(counted.failed_items, 1);
            continue;
        }
        auto deleted = filesystem::permanently_delete_file_or_directory(std::move(*target), session.size, 1);
        if (deleted) {
            util::saturating_accumulate(counted.released_bytes, deleted->released_bytes);
            util::saturating_accumulate(counted.affected_items, 1);
        } else {
            // A failed deletion still reports what it released and how many items it affected, so
            // partial progress is counted along with the failure.
            util::saturating_accumulate(counted.released_bytes, deleted.error().released_bytes);
            util::saturating_accumulate(counted.affected_items, deleted.error().affected_item_count);
            util::saturating_accumulate(counted.failed_items, 1);
        }
    }

    SORRELBAY_LOG(log::Level::Info, kLogTarget,
                  log::Event("codex_archived_sessions_clean_finished")
                      .field("expected_bytes", counted.bytes_expected)
                      .field("released_bytes", counted.released_bytes)
                      .field("affected_items", counted.affected_items)
                      .field("failed_items", counted.failed_items)
                      .field("cancelled", counted.cancelled)
                      .text());
    return counted_cleanup_result(kRuleId, CleanupActionKind::delete_, counted);
}

}  // namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions
