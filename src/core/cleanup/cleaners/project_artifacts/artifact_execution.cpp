/*
 * Deletes planned build-output directories rule by rule. execute_project_artifact_rules rebuilds
 * the plan from the catalog and configured roots. It fails every requested rule when the catalog,
 * the plan or the walk is incomplete, and otherwise calls execute_project_artifact_rule for each
 * requested id. That function picks candidates and returns a preview on a dry run. Otherwise it
 * passes each candidate to a RuleRun, which checks it again just before deleting and tallies the
 * outcomes in RuleCounters. The counters then decide the status and reason code. A progress
 * observer, when present, sees each rule begin and complete in request order.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_execution.hpp"

#include <algorithm>
#include <map>

#include "core/cleanup/cleaners/project_artifacts/artifact_candidate.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_match.hpp"
#include "core/filesystem/permanent_delete.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "core/shared/path_text.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "base/text_rules.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;
using util::saturating_accumulate;

namespace {

// failed_items counts each refused or failed candidate, plus one for a cancellation stop.
// blocked_items and preflight_failed_items are subsets of it, because refuse always adds to
// failed_items. running_processes holds distinct names, compared ASCII case-insensitively.
struct RuleCounters {
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_items = 0;
    std::uint64_t failed_items = 0;
    std::uint64_t blocked_items = 0;
    std::uint64_t preflight_failed_items = 0;
    std::vector<std::string> running_processes;
};

// One per executed rule. It holds references to the rule, request and services, so it must not
// outlive them.
class RuleRun {
public:
    RuleRun(const PlannedArtifactRule& rule, const ProjectArtifactExecutionRequest& request,
            const ProjectArtifactExecutionServices& services)
        : rule_(rule), request_(request), services_(services) {}

    // With no flag set, the run is never cancelled.
    bool cancelled() const { return request_.cancel_flag && request_.cancel_flag->load(std::memory_order_acquire); }

    util::CancellationCheck cancellation() const {
        return request_.cancel_flag ? util::cancellation_from_flag(request_.cancel_flag) : util::never_cancelled();
    }

    // Each check in turn; the candidate is deleted only when every one passes.
    void run(const PlannedArtifactCandidate& candidate) {
        const fs::path& path = candidate.path;
        if (path_overlaps_exclusions(request_.exclusions, path)) {
            refuse_preflight(skipped_event(true).raw("path", bounded_log_value_of_path(path)).raw("reason", "exclusionOverlap"));
            return;
        }
        // The target is opened before the revalidation and the measurement, and the delete
        // consumes this target rather than the path.
        auto target = services_.deletion ? filesystem::open_deletion_target(path, *services_.deletion)
                                          : filesystem::open_deletion_target(path);
        if (!target) {
            refuse(skipped_event(false)
                       .raw("path", bounded_log_value_of_path(path))
                       .raw("reason", "identityCaptureFailed")
                       .raw("error", bounded_log_value_of_error(target.error().text())));
            return;
        }
        // Checks run from cheapest to costliest: exclusions, opening the target, revalidation,
        // checkout, measurement and protection. The first refusal ends this candidate.
        if (!still_a_build_output(candidate)) {
            refuse(skipped_event(false).raw("path", bounded_log_value_of_path(path)).raw("reason", "revalidationFailed"));
            return;
        }
        // Only candidates tied to a checkout are checked. Any refusal has already been counted
        // inside the check.
        if (candidate.codex_checkout && !codex_checkout_clear(*candidate.codex_checkout)) return;

        // Measured afresh, without callbacks, so the planned byte figure is not trusted.
        // Cancellation during the measurement leaves a skipped count, and the candidate is then
        // refused below.
        const auto measured = aggregate_artifact_directory(path, cancellation(), {}, {}, services_.plan.aggregation);
        // The protection finding is tested before completeness, so protected content counts as a
        // preflight failure even when the measurement is also incomplete.
        if (auto finding = check_artifact_protected_contents(path, measured, cancellation(), services_.plan.protection)) {
            refuse_preflight(skipped_event(true)
                                 .raw("path", bounded_log_value_of_path(path))
                                 .raw("reason", "authoredContentOrUnknown")
                                 .raw("error", bounded_log_value_of_error(*finding)));
            return;
        }
        // An incomplete measurement is a failure but not a preflight failure, which steers the
        // reason toward itemsSkipped.
        if (measured.skipped_count != 0) {
            refuse(skipped_event(false)
                       .field("path", display_path_text(path))
                       .raw("reason", "incompleteMeasurement")
                       .field("skipped_count", measured.skipped_count));
            return;
        }

        auto deleted =
            filesystem::permanently_delete_file_or_directory(std::move(*target), measured.bytes, measured.file_count);
        // On success, the bytes come from the delete but the affected items come from the measured
        // file count.
        if (deleted) {
            saturating_accumulate(counters_.released_bytes, deleted->released_bytes);
            saturating_accumulate(counters_.affected_items, measured.file_count);
            return;
        }
        // A failed delete may have removed part of the tree. Its partial bytes and items are still
        // added, along with one failed item.
        saturating_accumulate(counters_.released_bytes, deleted.error().released_bytes);
        saturating_accumulate(counters_.affected_items, deleted.error().affected_item_count);
        saturating_accumulate(counters_.failed_items, 1);
        SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                      log::Event("project_artifact_delete_failed")
                          .field("rule_id", rule_.rule.id)
                          .field("path", display_path_text(path))
                          .field("partial", deleted.error().partial)
                          .field("released_bytes", deleted.error().released_bytes)
                          .field("affected_item_count", deleted.error().affected_item_count)
                          .raw("error", bounded_log_value_of_error(deleted.error().text()))
                          .text());
    }

    // Counts one failed item for the stop as a whole, not one per candidate left undone.
    void stop_cancelled() { saturating_accumulate(counters_.failed_items, 1); }

    // Status: completed with no failures; partial when anything was released or affected; blocked
    // when every failure was a running-process block and there was no cancellation; otherwise
    // failed. Example: 2 failures, both blocked, nothing released, gives blocked with
    // runningProcesses. A cancellation always sets the reason to cancelled, even when the status
    // is completed.
    CleanupActionResult result(std::uint64_t bytes_expected) const {
        const bool was_cancelled = cancelled();
        const auto& c = counters_;
        CleanupActionResult result;
        result.rule_id = rule_.rule.id;
        result.action_kind = CleanupActionKind::delete_;
        result.bytes_expected = bytes_expected;
        result.released_bytes = c.released_bytes;
        result.affected_item_count = c.affected_items;
        result.failed_item_count = c.failed_items;
        result.running_processes = c.running_processes;
        if (c.failed_items == 0) {
            result.status = CleanupActionStatus::completed;
        } else if (c.released_bytes > 0 || c.affected_items > 0) {
            result.status = CleanupActionStatus::partial;
        } else if (!was_cancelled && c.failed_items == c.blocked_items) {
            result.status = CleanupActionStatus::blocked;
        } else {
            result.status = CleanupActionStatus::failed;
        }
        if (was_cancelled) {
            result.reason_code = CleanupReasonCode::cancelled;
        } else if (c.failed_items == 0) {
            result.reason_code = std::nullopt;
        } else if (c.failed_items == c.blocked_items) {
            result.reason_code = CleanupReasonCode::runningProcesses;
        } else if (c.failed_items == c.preflight_failed_items) {
            result.reason_code = CleanupReasonCode::preflightFailed;
        } else {
            result.reason_code = CleanupReasonCode::itemsSkipped;
        }
        return result;
    }

    void log_finished(const CleanupActionResult& result) const {
        std::string status(cleanup_action_status_name(result.status));
        // Raises the first letter by ASCII arithmetic, for example completed to Completed.
        if (!status.empty()) status.front() = static_cast<char>(status.front() - 'a' + 'A');
        SORRELBAY_LOG(log::Level::Info, kProjectArtifactsLogTarget,
                      log::Event("project_artifact_execution_finished")
                          .field("operation_id", request_.operation_id)
                          .field("rule_id", rule_.rule.id)
                          .raw("status", status)
                          .field("released_bytes", counters_.released_bytes)
                          .field("affected_item_count", counters_.affected_items)
                          .field("failed_item_count", counters_.failed_items)
                          .field("blocked_item_count", counters_.blocked_items)
                          .field("preflight_failed_count", counters_.preflight_failed_items)
                          .field("process_count", static_cast<std::uint64_t>(counters_.running_processes.size()))
                          .text());
    }

private:
    log::Event skipped_event(bool with_operation) const {
        log::Event event("project_artifact_delete_skipped");
        if (with_operation) event.field("operation_id", request_.operation_id);
        event.field("rule_id", rule_.rule.id);
        return event;
    }

    // Every refusal counts one failed item. The log level defaults to Warn.
    void refuse(const log::Event& event, log::Level level = log::Level::Warn) {
        saturating_accumulate(counters_.failed_items, 1);
        SORRELBAY_LOG(level, kProjectArtifactsLogTarget, event.text());
    }

    void refuse_preflight(const log::Event& event) {
        saturating_accumulate(counters_.preflight_failed_items, 1);
        refuse(event);
    }

    // The project still is a project of this rule, outside the exclusions, and the directory still
    // is the same build output inside it, reached without a link.
    bool still_a_build_output(const PlannedArtifactCandidate& candidate) const {
        // Lists the project root again, matches the rule against its file names again, and reruns
        // the candidate check. The canonical path must still be equivalent to the planned path, so
        // a directory that moved or is now reached through a link fails.
        const auto& files = services_.plan.platform.files;
        if (path_is_excluded(request_.exclusions, candidate.project_root)) return false;
        auto listing = read_directory_listing(candidate.project_root, files);
        if (!listing || !directory_matches_project_rule(candidate.project_root, listing->file_names, rule_.rule.match,
                                                        request_.exclusions, files)) {
            return false;
        }
        auto checked = check_artifact_candidate(candidate.project_root, candidate.path, files);
        return checked && platform::platform_paths_equivalent(*checked, candidate.path);
    }

    // The checkout still is the assistant's worktree and none of its writers runs.
    bool codex_checkout_clear(const fs::path& checkout) {
        const auto& codex = services_.plan.codex;
        // A missing verifier is treated like a changed checkout, so the candidate is refused.
        if (!codex.verify_checkout || !codex.verify_checkout(checkout)) {
            refuse_preflight(skipped_event(true).raw("reason", "codexCheckoutChanged"));
            return false;
        }
        // A missing process lister is treated as a failure to list.
        auto writers = codex.running_writers
                           ? codex.running_writers()
                           : Result<std::vector<std::string>, std::string>(
                                 Unexpected(std::string("the coding assistant's processes cannot be listed")));
        if (!writers) {
            refuse_preflight(skipped_event(true)
                                 .raw("reason", "codexProcessInspectionFailed")
                                 .raw("error", bounded_log_value_of_error(writers.error())));
            return false;
        }
        if (writers->empty()) return true;
        // Names are gathered across the whole rule without duplicates, so the logged process_count
        // is the rule's running total.
        for (const auto& name : *writers) {
            const bool listed = std::any_of(counters_.running_processes.begin(), counters_.running_processes.end(),
                                            [&](const std::string& n) { return util::ascii_equals_ignore_case(n, name); });
            if (!listed) counters_.running_processes.push_back(name);
        }
        // A block counts in both blocked_items and, through refuse, failed_items, and is logged at
        // Info.
        saturating_accumulate(counters_.blocked_items, 1);
        refuse(skipped_event(true)
                   .raw("reason", "codexWritersRunning")
                   .field("process_count", static_cast<std::uint64_t>(counters_.running_processes.size())),
               log::Level::Info);
        return false;
    }

    const PlannedArtifactRule& rule_;
    const ProjectArtifactExecutionRequest& request_;
    const ProjectArtifactExecutionServices& services_;
    RuleCounters counters_;
};

template <typename Compute>
std::vector<CleanupActionResult> for_each_rule(const ProjectArtifactExecutionRequest& request, Compute&& compute) {
    std::vector<CleanupActionResult> results;
    results.reserve(request.rule_ids.size());
    for (const auto& id : request.rule_ids) {
        if (request.progress) request.progress->begin_rule(id);
        CleanupActionResult result = compute(id);
        if (request.progress) request.progress->complete_rule(result);
        results.push_back(std::move(result));
    }
    return results;
}

std::vector<CleanupActionResult> fail_project_artifact_rules(const ProjectArtifactExecutionRequest& request,
                                                             CleanupReasonCode reason) {
    // Every requested rule gets the same whole-rule failure.
    return for_each_rule(request, [&](const std::string& id) { return failed_project_artifact_action(id, reason); });
}

}  // namespace

CleanupActionResult execute_project_artifact_rule(const PlannedArtifactRule& rule, const SourceFilter* selection,
                                                  const ProjectArtifactExecutionRequest& request,
                                                  const ProjectArtifactExecutionServices& services) {
    // The selection is checked against the whole rule first. A mismatch fails the rule as one item
    // before anything is deleted.
    if (selection && !check_selected_project_artifact_sources(*selection, rule.candidates)) {
        return failed_project_artifact_action(rule.rule.id, CleanupReasonCode::preflightFailed);
    }
    std::vector<const PlannedArtifactCandidate*> chosen;
    std::uint64_t bytes_expected = 0;
    for (const auto& candidate : rule.candidates) {
        // Candidates whose planned measurement was incomplete are never chosen, and their bytes
        // are not expected.
        if (candidate.measurement_incomplete) continue;
        if (selection && !source_filter_admits_path(*selection, candidate.path)) continue;
        chosen.push_back(&candidate);
        saturating_accumulate(bytes_expected, candidate.bytes);
    }
    // A dry run returns before any revalidation, measurement or deletion.
    if (request.dry_run) {
        CleanupActionResult previewed;
        previewed.rule_id = rule.rule.id;
        previewed.action_kind = CleanupActionKind::delete_;
        previewed.status = CleanupActionStatus::previewed;
        previewed.reason_code = std::nullopt;
        previewed.bytes_expected = bytes_expected;
        return previewed;
    }

    RuleRun run(rule, request, services);
    for (const auto* candidate : chosen) {
        // Cancellation is checked only between candidates. Once started, a candidate runs its
        // checks to the end.
        if (run.cancelled()) {
            run.stop_cancelled();
            break;
        }
        run.run(*candidate);
    }
    auto result = run.result(bytes_expected);
    run.log_finished(result);
    return result;
}

std::vector<CleanupActionResult> execute_project_artifact_rules(
    const ProjectArtifactExecutionRequest& request,
    const Result<std::span<const CompiledProjectArtifactRule>, std::string>& catalog,
    const ProjectArtifactExecutionServices& services) {
    // With no requested ids, no plan is built and no log is written.
    if (request.rule_ids.empty()) return {};
    if (!catalog) {
        SORRELBAY_LOG(log::Level::Error, kProjectArtifactsLogTarget,
                      log::Event("project_artifact_execute_failed")
                          .raw("reason", "catalogLoad")
                          .raw("error", bounded_log_value_of_error(catalog.error()))
                          .text());
        return fail_project_artifact_rules(request, CleanupReasonCode::cleanerUnavailable);
    }
    const util::CancellationCheck cancellation =
        request.cancel_flag ? util::cancellation_from_flag(request.cancel_flag) : util::never_cancelled();
    // The plan is rebuilt at execution time, so deletions rest on the tree as it is now.
    auto plan = build_project_artifact_plan_for_execution(request.configured_roots, request.deep, *catalog,
                                                          cancellation, request.exclusions, services.plan);
    if (!plan) {
        SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                      log::Event("project_artifact_execute_failed")
                          .raw("reason", "preflight")
                          .raw("error", bounded_log_value_of_error(plan.error()))
                          .text());
        return fail_project_artifact_rules(request, CleanupReasonCode::preflightFailed);
    }
    // A walk that stopped early may have missed what makes a candidate unsafe: nothing runs.
    if (plan->incomplete) return fail_project_artifact_rules(request, CleanupReasonCode::preflightFailed);

    std::map<std::string_view, const PlannedArtifactRule*> by_id;
    // Keys are views into the plan's rule ids, which stay alive until this function returns. For a
    // duplicate id, emplace keeps the first rule.
    for (const auto& rule : plan->rules) by_id.emplace(rule.rule.id, &rule);
    return for_each_rule(request, [&](const std::string& id) {
        const auto found = by_id.find(id);
        // A requested id absent from the fresh plan is reported as cleanerUnavailable.
        if (found == by_id.end()) return failed_project_artifact_action(id, CleanupReasonCode::cleanerUnavailable);
        const SourceFilter* selection =
            request.selections ? find_source_selection_for_rule(*request.selections, id) : nullptr;
        return execute_project_artifact_rule(*found->second, selection, request, services);
    });
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
