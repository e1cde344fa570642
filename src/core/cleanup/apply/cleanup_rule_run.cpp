// The run half of an apply: the filesystem rules one after another, the special cleaners after
// them, the totals and the history entry. From here on nothing fails; every problem is a result.

#include <memory>
#include <utility>

#include "core/cleanup/apply/cleanup_run_plan.hpp"
#include "core/cleanup/apply/rule_execution.hpp"
#include "core/history/deep_cleanup_record.hpp"
#include "core/history/history_store.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Runs one selected filesystem rule and turns every outcome, cancellation included, into an action
// result instead of an error.
CleanupActionResult run_filesystem_rule(CleanupRunPlan& plan, const SelectedPlanRule& selected,
                                        const CleanupServiceServices& services) {
    const rules::CompiledCleanupRule& rule = plan.scan_plan.rules[selected.index];
    // The expected byte count is known only for rules that planning measured; the others pass
    // nullopt.
    const std::optional<std::uint64_t> expected_bytes =
        selected.measure ? std::optional<std::uint64_t>(selected.measure->bytes) : std::nullopt;
    // Checked per rule, so a cancel midway gives a blocked result for each remaining rule, and
    // each is still recorded.
    if (!ensure_operation_not_cancelled(*plan.ticket)) {
        return blocked_cancelled_action_result(rule.id, CleanupActionKind::delete_, expected_bytes);
    }

    RuleExecutionContext context;
    // Rules that require closing the application take a fresh snapshot just before they run. If
    // the snapshot fails, the rule is blocked with its items skipped rather than run without
    // knowing what is running.
    if (rule.requires_app_close) {
        auto captured = services.capture_process_index();
        if (!captured) {
            SORRELBAY_LOG(log::Level::Warn, kCleanupServiceLogTarget,
                          log::Event("cleanup_rule_process_snapshot_failed")
                              .field("rule_id", rule.id)
                              .raw("error", bounded_log_value_of_error(captured.error()))
                              .text());
            return blocked_items_skipped_action_result(rule.id, expected_bytes);
        }
        context.running_processes = std::move(*captured);
    }
    context.plan = &plan.scan_plan;
    context.operation_cancelled = operation_cancellation_check(*plan.ticket);
    context.selection = find_source_selection_for_rule(plan.selections, rule.id);
    const auto recorded = plan.inputs.recorded_directories.find(rule.id);
    // Recorded directories are optional per rule; the pointer is null when the inputs hold none
    // for this id.
    context.recorded_directories =
        recorded == plan.inputs.recorded_directories.end() ? nullptr : &recorded->second;
    context.dry_run = plan.request.dry_run;
    // The capture function itself is passed on, so execution can take further snapshots while the
    // rule runs.
    context.capture_processes = services.capture_process_index;
    return execute_cleanup_rule(rule, selected.index, expected_bytes, context, plan.rule_exclusions,
                                plan.progress->item_progress_callback(rule.id));
}

}  // namespace

CleanupExecutionResult run_cleanup_plan(CleanupRunPlan& plan, const CleanupServiceServices& services) {
    ExecutionProgressState& progress = *plan.progress;
    const std::uint64_t operation_id = plan.ticket->operation_id();

    CleanupExecutionResult result;
    result.plan_id = plan.plan_id;
    result.plan_hash = plan.plan_hash;
    result.dry_run = plan.request.dry_run;
    // Reserved for the total rule count, which covers the special cleaners' results appended after
    // the filesystem rules.
    result.actions.reserve(progress.total_rule_count());

    for (const SelectedPlanRule& selected : plan.selected_rules) {
        // begin_rule and complete_rule bracket each rule, so progress sees the results one by one
        // in the order of plan.selected_rules.
        progress.begin_rule(plan.scan_plan.rules[selected.index].id);
        CleanupActionResult action = run_filesystem_rule(plan, selected, services);
        progress.complete_rule(action);
        result.actions.push_back(std::move(action));
    }

    // Also with no special rule selected: the dispatch then returns nothing.
    SpecialCleanerDispatchInput dispatch;
    dispatch.rule_ids = plan.special_rule_ids;
    dispatch.project_roots = plan.request.project_roots;
    dispatch.catalog = &plan.application_catalog;
    dispatch.selections = &plan.selections;
    // The ticket's cancel flag is shared with the cleaners, so cancelling the operation also stops
    // them.
    dispatch.cancel_flag = share_cancel_flag(*plan.ticket);
    dispatch.operation_id = operation_id;
    dispatch.exclusions = &plan.project_artifact_exclusions;
    dispatch.deep_discovery = false;
    dispatch.dry_run = plan.request.dry_run;
    dispatch.progress = &progress;
    for (auto& action : service_special_cleaners(services).dispatch_special_cleaner(dispatch)) {
        result.actions.push_back(std::move(action));
    }

    // Totals are computed over all actions, filesystem and special, before the history record and
    // the final log read them.
    apply_action_totals(result);
    progress.report_execution_progress(ExecutionStage::finalizing, std::nullopt);
    const std::uint64_t finished_at_ms = services.now_unix_ms();

    history::DeepCleanupOperationDetails details;
    details.cleanup = history::CleanupOperationDetails{plan.request.selected_rule_ids, result.expected_bytes,
                                                       result.actions};
    // One const record is shared by the history append and result.record.
    auto record = std::make_shared<const history::OperationRecord>(history::build_deep_cleanup_record(
        plan.operation_id_text, plan.started_at_ms, finished_at_ms, plan.request.dry_run, std::move(details)));
    // A failed history save is only logged: history_saved stays false and the run's results are
    // still returned.
    if (auto saved = history::append_history_record(*record); saved) {
        result.history_saved = true;
    } else {
        SORRELBAY_LOG(log::Level::Warn, kCleanupServiceLogTarget,
                      log::Event("cleanup_history_save_failed")
                          .field("operation_id", operation_id)
                          .field("run_id", record->operationId)
                          .raw("error", bounded_log_value_of_error(saved.error().text()))
                          .text());
    }
    result.record = record;

    SORRELBAY_LOG(log::Level::Info, kCleanupServiceLogTarget,
                  log::Event("cleanup_finished")
                      .field("operation_id", operation_id)
                      .raw("status", history::operation_outcome_log_name(record->outcome))
                      .field("expected_bytes", result.expected_bytes)
                      .field("released_bytes", result.released_bytes)
                      .field("affected_item_count", result.affected_item_count)
                      .field("failed_item_count", result.failed_item_count)
                      .field("history_saved", result.history_saved)
                      .field("elapsed_ms", elapsed_whole_ms(plan.run_start, services.clock()))
                      .text());

    // The operation is marked completed last, after the history append and the finished log.
    mark_operation_completed(*plan.ticket);
    return result;
}

}  // namespace sorrelbay::core::cleanup
