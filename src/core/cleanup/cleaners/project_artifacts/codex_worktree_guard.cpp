/*
 * Marks a rule's scan row when some of its artifact sources lie inside the assistant's worktree
 * checkouts. find_checkout_holding gives a candidate its checkout, and
 * check_codex_writer_processes takes one snapshot of the running writer processes.
 * guard_codex_worktree_sources combines the two. Sources inside a checkout are blocked, either as
 * needing a close or as incompletely measured. The row's totals, selectability and status are then
 * recomputed from the sources that remain countable.
 */
#include "core/cleanup/cleaners/project_artifacts/codex_worktree_guard.hpp"

#include <algorithm>
#include <set>

#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

std::optional<fs::path> find_checkout_holding(const fs::path& path, std::span<const fs::path> checkouts) {
    const auto found = std::find_if(checkouts.begin(), checkouts.end(),
                                    [&](const fs::path& c) { return platform::platform_path_is_within(path, c); });
    if (found == checkouts.end()) return std::nullopt;
    return *found;
}

CodexWriterProcessCheck check_codex_writer_processes() {
    // The default capture cannot be cancelled, so the snapshot always runs to completion.
    return check_codex_writer_processes(applications::capture_running_process_index_uncancellable);
}

CodexWriterProcessCheck check_codex_writer_processes(const codex_worktrees::RunningProcessCapture& capture) {
    auto running = codex_worktrees::running_codex_writer_processes(capture);
    // A failed snapshot becomes the failed state rather than an empty list, so it is never read as
    // no writer running.
    if (!running) return {CodexWriterProcessCheck::State::failed, {}};
    return {CodexWriterProcessCheck::State::checked, std::move(*running)};
}

void guard_codex_worktree_sources(RuleScanResult& row, std::span<const CodexGuardCandidate> candidates,
                                  const CodexWriterProcessCheck& writer_check) {
    std::set<std::string> guarded;
    for (const auto& candidate : candidates) {
        // Kept in display form so they compare directly with each source.path below.
        if (candidate.codex_checkout) guarded.insert(platform::platform_display_path(candidate.path));
    }
    if (guarded.empty()) return;

    // A failed check and a check that never ran both keep these defaults and take the warning
    // branch below.
    SourceBlockReason reason = SourceBlockReason::incompleteMeasurement;
    RuleScanStatus fallback_status = RuleScanStatus::limited;
    if (writer_check.state == CodexWriterProcessCheck::State::checked) {
        // A successful check with no writer running leaves the row untouched.
        if (writer_check.process_names.empty()) return;
        row.running_processes = writer_check.process_names;
        row.requires_app_close = true;
        reason = SourceBlockReason::requiresClose;
        fallback_status = RuleScanStatus::requiresClose;
    } else {
        SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                      log::Event("codex_worktree_process_check_failed").text());
    }

    for (auto& source : row.sources) {
        // A source already blocked keeps its earlier reason.
        if (!source.block_reason && guarded.contains(source.path)) source.block_reason = reason;
    }

    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::size_t countable = 0;
    for (const auto& source : row.sources) {
        // Only incompletely measured sources are left out of the totals; sources blocked for
        // needing a close still count, so the row shows their size while requiring the close.
        if (source.block_reason == SourceBlockReason::incompleteMeasurement) continue;
        ++countable;
        util::saturating_accumulate(bytes, source.bytes);
        util::saturating_accumulate(files, source.file_count);
    }
    // With nothing countable the row cannot be selected; a limited status stays limited, otherwise
    // it becomes the fallback, which is requiresClose when writers run.
    if (countable == 0) {
        row.selectable = false;
        if (row.status != RuleScanStatus::limited) row.status = fallback_status;
    } else if (row.selectable) {
        row.bytes = bytes;
        row.file_count = files;
    }

    SORRELBAY_LOG(log::Level::Info, kProjectArtifactsLogTarget,
                  log::Event("codex_worktree_sources_guarded")
                      .field("rule_id", row.rule_id)
                      .field("source_count", static_cast<std::uint64_t>(guarded.size()))
                      .field("process_count", static_cast<std::uint64_t>(row.running_processes.size()))
                      .field("selectable_bytes", row.selectable ? row.bytes : std::uint64_t{0})
                      .text());
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
