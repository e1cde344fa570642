/*
 * Carries out one compiled rule in an apply. execute_cleanup_rule builds the process guard from
 * the names the context's index already shows running. It returns early as blocked, previewed, or
 * blocked for a missing plan, and otherwise runs a RuleRun with the guard's stop check. RuleRun
 * takes each root through stat, exclusion test and validation, then deletes it whole where rule,
 * plan and exclusions allow, or walks it batch by batch through delete_entry_guarded. Every
 * outcome lands in RuleItemCounters, which execute_cleanup_rule turns into a status and a reason
 * taken from cancellation, the guard's state, or neither.
 */
#include "core/cleanup/apply/rule_execution.hpp"

#include <chrono>
#include <utility>

#include "core/cleanup/requests/rule_entry_ownership.hpp"
#include "core/cleanup/apply/rule_root_check.hpp"
#include "core/cleanup/rules/path_ownership.hpp"
#include "core/cleanup/rules/root_validation.hpp"
#include "core/filesystem/directory_walk_stack.hpp"
#include "core/filesystem/permanent_delete.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

namespace {

namespace fs = std::filesystem;

// One rule's run over its roots; lives for one call.
class RuleRun {
public:
    // Holds references to the rule, context, exclusions and callback, so all must outlive the run.
    // stop_ joins the operation cancel with the guard and is the one stop check every stage below
    // uses, including the deletions it calls.
    RuleRun(const rules::CompiledCleanupRule& rule, std::uint64_t rule_index, const RuleExecutionContext& context,
            const CleanupExclusions& exclusions, const ItemProgressCallback& item_progress, RuleProcessGuard& guard)
        : rule_(rule),
          rule_index_(rule_index),
          context_(context),
          exclusions_(exclusions),
          item_progress_(item_progress),
          fs_(context.file_system != nullptr ? *context.file_system : platform::system_deletion_file_system()),
          stop_(process_guard_stop_check(context.operation_cancelled, guard)) {}

    // A stop between roots counts one failure for everything left. Stopping before the second of
    // three roots gives one failure, not two.
    void run() {
        for (const fs::path& root : rule_.roots) {
            if (stop_()) {
                counters_.count_failure();
                break;
            }
            run_root(root);
        }
    }

    const RuleItemCounters& counters() const noexcept { return counters_; }
    // Used by execute_cleanup_rule when run() throws part way.
    void count_stopped() noexcept { counters_.count_failure(); }

private:
    void run_root(const fs::path& root) {
        // Read without following a link: a root that is a link is refused by the validation.
        auto facts = fs_.stat_path(root);
        if (!facts) {
            // A root that is not there is no failure; one that cannot be looked at is.
            const auto kind = facts.error().kind();
            if (kind == platform::IoErrorKind::NotFound || kind == platform::IoErrorKind::NotADirectory) return;
            log_item_failure(root, "inspect_root", facts.error().display(), counters_);
            counters_.count_failure();
            return;
        }
        // A root inside an exclusion is skipped without a failure. The test is on the root as
        // given, before validation resolves it.
        if (path_within_exclusions(exclusions_, root)) return;

        // Custom roots have their own validation; catalog roots are checked against the rule's
        // matcher. Both yield the resolved path the rest of the run works on.
        auto validated = rule_.category == rules::CleanupRuleCategory::Custom
                             ? rules::validate_custom_cleanup_root(root)
                             : validate_catalog_rule_root(root, rule_.matcher);
        if (!validated) {
            SORRELBAY_LOG(log::Level::Warn, kRuleExecutionLogTarget,
                          log::Event("cleanup_root_validation_failed")
                              .field("rule_id", rule_.id)
                              .raw("path", bounded_log_value_of_path(root))
                              .raw("error_detail", bounded_log_value_of_str(validated.error()))
                              .text());
            counters_.count_failure();
            return;
        }
        const fs::path resolved = std::move(*validated);

        // Any exclusion overlapping either the given or the resolved root forces the walk, so
        // excluded entries below the root survive. A false from delete_whole_root also falls
        // through to the walk.
        if (rule_.execution_kind == rules::CleanupExecutionKind::DeleteWholeRoot &&
            !path_overlaps_exclusions(exclusions_, root) && !path_overlaps_exclusions(exclusions_, resolved)) {
            if (delete_whole_root(root, resolved)) return;
        }
        walk_contents(root, resolved);
    }

    // True when the root is finished; false to walk its contents instead.
    bool delete_whole_root(const fs::path& root, const fs::path& resolved) {
        std::string_view fallback;
        // A source selection limits what may go, so whole-root deletion is refused. So is a root
        // the plan shows another rule owning a nested part of.
        if (context_.selection != nullptr) {
            fallback = "source_scope";
        } else if (!rules::rule_owns_root_without_nested_owner(plan().root_tasks, rule_index_, root)) {
            fallback = "nested_ownership";
        }
        if (!fallback.empty()) {
            SORRELBAY_LOG(log::Level::Info, kRuleExecutionLogTarget,
                          log::Event("cleanup_whole_root_fallback")
                              .field("rule_id", rule_.id)
                              .raw("reason", fallback)
                              .text());
            return false;
        }

        // Once the target cannot be opened the root is finished with one failure: true keeps it
        // from being walked too.
        auto target = filesystem::open_deletion_target(resolved, resolved, fs_);
        if (!target) {
            SORRELBAY_LOG(log::Level::Warn, kRuleExecutionLogTarget,
                          log::Event("cleanup_whole_root_prepare_failed")
                              .field("rule_id", rule_.id)
                              .raw("error", bounded_log_value_of_str(target.error().message))
                              .text());
            counters_.count_failure();
            return true;
        }
        // Both the opened handle and its facts must say directory. Anything else counts one
        // failure and leaves the root as it is.
        if (!target->is_directory() || target->facts().type != platform::EntryType::Directory) {
            counters_.count_failure();
            return true;
        }
        // Taken before the stop check, so elapsed_ms covers the delete as well as the checks after
        // it.
        const auto started = std::chrono::steady_clock::now();
        if (stop_()) {
            counters_.count_failure();
            return true;
        }
        // stop_ goes into the delete, so a process start or cancel can halt it part way down the
        // tree.
        auto deleted = filesystem::permanently_delete_directory_tree(std::move(*target), stop_);
        if (deleted) {
            // Released bytes also count as matched, because no measure ran first; matched_bytes
            // becomes bytes_expected when the caller gave none.
            util::saturating_accumulate(counters_.matched_bytes, deleted->released_bytes);
            util::saturating_accumulate(counters_.released_bytes, deleted->released_bytes);
            util::saturating_accumulate(counters_.affected_item_count, deleted->affected_item_count);
            // What stayed for safety stays with the directories that hold it, each a failed item.
            count_kept_entries(resolved, *deleted, counters_);
            // The callback is reported to after the counters are updated, so it sees this root's
            // totals.
            report(root);
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            SORRELBAY_LOG(log::Level::Info, kRuleExecutionLogTarget,
                          log::Event("cleanup_whole_root_completed")
                              .field("rule_id", rule_.id)
                              .field("affected_item_count", deleted->affected_item_count)
                              .field("released_bytes", deleted->released_bytes)
                              .field("elapsed_ms", static_cast<std::uint64_t>(elapsed.count()))
                              .text());
            return true;
        }
        const filesystem::PermanentDeleteError& error = deleted.error();
        // On failure, what the delete did not remove is accounted in the counters by
        // measure_partial_remainder, under the same stop check.
        measure_partial_remainder(resolved, error, stop_, counters_);
        report(root);
        SORRELBAY_LOG(log::Level::Warn, kRuleExecutionLogTarget,
                      log::Event("cleanup_whole_root_delete_failed")
                          .field("rule_id", rule_.id)
                          .field("released_bytes", error.released_bytes)
                          .field("affected_item_count", error.affected_item_count)
                          .raw("error", bounded_log_value_of_str(error.message))
                          .text());
        // True even after a failed delete: the root is not walked afterwards.
        return true;
    }

    void walk_contents(const fs::path& root, const fs::path& resolved) {
        RuleWalkContext walk;
        walk.rule_root = resolved;
        // Captures resolved and, below, `below` by reference. Both live through this call, which
        // is where the walk runs.
        walk.matcher = [this, &resolved](const WalkedEntry& entry, const platform::EntryFacts& facts) {
            return rules::matcher_accepts_place(resolved, entry.place(), matcher_facts_of(facts), rule_.matcher);
        };
        walk.depth_limit = rules::matcher_depth_limit(rule_.matcher);
        // Settled once for the root where the plan allows: then no entry needs its path.
        const auto below = ownership_below_root(plan(), resolved);
        walk.entry_owned_by_rule = [this, &resolved, &below](const WalkedEntry& entry,
                                                             const platform::EntryFacts& facts) {
            return entry_owned_by_rule(plan(), rule_index_, resolved, below ? &*below : nullptr, context_.selection,
                                       entry, facts);
        };
        walk.process_guard_stop = stop_;
        // Set only for a match-all rule with no selection whose root has no nested owner. These
        // are the whole-root conditions without the execution kind and the exclusion test.
        walk.whole_directory = rule_.matcher.kind == rules::CompiledMatcherKind::All &&
                               context_.selection == nullptr &&
                               rules::rule_owns_root_without_nested_owner(plan().root_tasks, rule_index_, root);
        // Asked only where it can say yes: the walk builds a directory's path for it.
        if (rule_.owns_directories && context_.selection == nullptr && context_.recorded_directories != nullptr &&
            !context_.recorded_directories->empty()) {
            // Left empty otherwise, so the walk never asks.
            walk.empty_directory_removable = [this](const fs::path& directory,
                                                    const platform::EntryIdentity& identity) {
                return empty_directory_removable(rule_, plan(), rule_index_, context_.selection,
                                                 context_.recorded_directories, directory, identity);
            };
        }
        walk.item_progress = item_progress_;
        walk.excluded_roots = exclusions_.roots;
        walk.excluded_derived_roots = exclusions_.derived_roots;
        // The walk deletes through the same file system that stat'd and validated the root.
        walk.file_system = &fs_;

        // Checked before the root is opened, so a stop here holds nothing open.
        if (stop_()) {
            counters_.count_failure();
            return;
        }
        // The walk holds the root from here on, and every entry below is reached through it.
        auto held = open_rule_root_directory(fs_, root, resolved);
        if (!held) {
            log_item_failure(root, "validate_directory", held.error(), counters_);
            counters_.count_failure();
            return;
        }
        // Listed in batches, each handled before the next is read: a root of a million entries
        // never has its names in memory at once.
        auto lister = fs_.list_directory(*held);
        if (!lister) {
            log_item_failure(root, "read_directory", lister.error().display(), counters_);
            counters_.count_failure();
            return;
        }
        while (true) {
            // At most kDeletionBatchSize names are read per call.
            auto batch = (*lister)->next_batch(filesystem::kDeletionBatchSize);
            if (!batch) {
                // The listing broke off: what it did not return stays, and counts as one failure.
                log_item_failure(root, "read_entry", batch.error().display(), counters_);
                counters_.count_failure();
                return;
            }
            // An empty batch is the normal end of the listing.
            if (batch->empty()) return;
            for (const fs::path& name : *batch) {
                // A stop mid-batch counts one failure however many names remain: stopping at the
                // 3rd of 100 names gives one failure, not 98.
                if (stop_()) {
                    counters_.count_failure();
                    return;
                }
                // The root is re-checked before each entry. If it was moved or replaced under the
                // held handle, the walk ends with one failure instead of deleting elsewhere.
                if (!rule_root_in_place(fs_, resolved, *held)) {
                    counters_.count_failure();
                    return;
                }
                (void)delete_entry_guarded(*held, resolved, name, counters_, walk);
            }
        }
    }

    void report(const fs::path& item) const {
        util::LazyPath ready(item);
        // The callback is optional; LazyPath wraps the item for it.
        if (item_progress_) item_progress_(ready, counters_);
    }

    // Dereferences without a check. This is valid because execute_cleanup_rule returns before
    // building a RuleRun when the plan is null.
    const rules::ScanPlan& plan() const { return *context_.plan; }

    const rules::CompiledCleanupRule& rule_;
    std::uint64_t rule_index_;
    const RuleExecutionContext& context_;
    const CleanupExclusions& exclusions_;
    const ItemProgressCallback& item_progress_;
    platform::DeletionFileSystem& fs_;
    util::CancellationCheck stop_;
    RuleItemCounters counters_;
};

CleanupActionResult base_result(const std::string& rule_id, std::optional<std::uint64_t> expected_bytes) {
    CleanupActionResult result;
    result.rule_id = rule_id;
    result.action_kind = CleanupActionKind::delete_;
    // A missing expectation reads as 0 here; execute_cleanup_rule replaces it with the matched
    // bytes after a run.
    result.bytes_expected = expected_bytes.value_or(0);
    return result;
}

}  // namespace

CleanupActionResult execute_cleanup_rule(const rules::CompiledCleanupRule& rule, std::uint64_t rule_index,
                                         std::optional<std::uint64_t> expected_bytes,
                                         const RuleExecutionContext& context, const CleanupExclusions& exclusions,
                                         const ItemProgressCallback& item_progress) {
    // The guard starts stopped when the context's index already shows a required process, which
    // blocks the rule just below.
    RuleProcessGuard guard(rule.id, rule.required_stopped_processes,
                           running_process_names_in_index(rule.required_stopped_processes, context.running_processes),
                           context.capture_processes, context.clock);
    CleanupActionResult result = base_result(rule.id, expected_bytes);

    // This comes before the dry-run check, so a preview also reports the rule blocked. The single
    // failed item stands for the whole rule.
    if (auto running = snapshot_guard_running_processes(guard); !running.empty()) {
        SORRELBAY_LOG(log::Level::Warn, kRuleExecutionLogTarget,
                      log::Event("cleanup_rule_blocked")
                          .field("rule_id", rule.id)
                          .field("running_processes", joined_process_names(running))
                          .text());
        result.status = CleanupActionStatus::blocked;
        result.reason_code = CleanupReasonCode::runningProcesses;
        result.running_processes = std::move(running);
        result.failed_item_count = 1;
        return result;
    }
    // A dry run returns after the process check with nothing touched and no counts.
    if (context.dry_run) {
        result.status = CleanupActionStatus::previewed;
        return result;
    }
    if (context.plan == nullptr) {
        // Without the plan no entry can be shown to belong to the rule: nothing is deleted.
        result.status = CleanupActionStatus::blocked;
        result.reason_code = CleanupReasonCode::itemsSkipped;
        result.failed_item_count = 1;
        return result;
    }

    // Built only after the early returns, so plan() has a plan.
    RuleRun run(rule, rule_index, context, exclusions, item_progress, guard);
    try {
        run.run();
    } catch (...) {
        // An allocation failure or a callback that threw ends the rule; every deletion under way
        // has put back what it had not finished. What was not reached stays, as one failure.
        run.count_stopped();
    }
    const RuleItemCounters& counters = run.counters();

    if (counters.removed_empty_directory_count != 0) {
        SORRELBAY_LOG(log::Level::Info, kRuleExecutionLogTarget,
                      log::Event("cleanup_empty_directories_removed")
                          .field("rule_id", rule.id)
                          .field("directory_count", counters.removed_empty_directory_count)
                          .text());
    }
    // Completed only with zero failures. The reason goes first to cancellation, then to a guard
    // stopped by a process, else items skipped. A capture failure sets failed(), so it lands in
    // items skipped.
    result.status = counters.failed_item_count == 0 ? CleanupActionStatus::completed : CleanupActionStatus::partial;
    if (counters.failed_item_count != 0) {
        // The cancel flag is read again here: a cancel that came after failures from other causes
        // still reports cancelled.
        if (context.operation_cancelled && context.operation_cancelled()) {
            result.reason_code = CleanupReasonCode::cancelled;
        } else if (guard.stopped() && !guard.failed()) {
            result.reason_code = CleanupReasonCode::runningProcesses;
        } else {
            result.reason_code = CleanupReasonCode::itemsSkipped;
        }
    }
    // The names the guard last saw running; empty when no process ever tripped it.
    result.running_processes = snapshot_guard_running_processes(guard);
    // The caller's expected bytes win; otherwise what the run matched.
    result.bytes_expected = expected_bytes.value_or(counters.matched_bytes);
    result.released_bytes = counters.released_bytes;
    result.affected_item_count = counters.affected_item_count;
    result.failed_item_count = counters.failed_item_count;
    return result;
}

CleanupActionResult blocked_cancelled_action_result(std::string rule_id, CleanupActionKind action_kind,
                                                    std::optional<std::uint64_t> expected_bytes) {
    CleanupActionResult result = base_result(rule_id, expected_bytes);
    // The caller's action kind replaces the delete_ kind base_result set.
    result.action_kind = action_kind;
    result.status = CleanupActionStatus::blocked;
    result.reason_code = CleanupReasonCode::cancelled;
    result.failed_item_count = 1;
    return result;
}

CleanupActionResult blocked_items_skipped_action_result(std::string rule_id,
                                                        std::optional<std::uint64_t> expected_bytes) {
    CleanupActionResult result = base_result(rule_id, expected_bytes);
    result.status = CleanupActionStatus::blocked;
    result.reason_code = CleanupReasonCode::itemsSkipped;
    // One failed item stands for the whole rule, which was not run.
    result.failed_item_count = 1;
    return result;
}

}  // namespace sorrelbay::core::cleanup
