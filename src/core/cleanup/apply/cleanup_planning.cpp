// The planning half of an apply: everything before the first file is touched.

#include <algorithm>
#include <set>
#include <utility>

#include "core/applications/application_catalog.hpp"
#include "core/cleanup/apply/cleanup_run_plan.hpp"
#include "core/cleanup/requests/plan_hash.hpp"
#include "core/cleanup/rules/custom_rules.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Messages used for request faults go out as InvalidRequest, except kSelectionLost, which is
// passed to planning_error and so is Unavailable.
inline constexpr std::string_view kNoRuleSelected = "at least one cleanup rule must be selected";
inline constexpr std::string_view kEmptyOperationId = "deep cleanup operation id must not be empty";
inline constexpr std::string_view kDuplicateRules = "the cleanup plan contains duplicate rules";
inline constexpr std::string_view kUnknownRule = "the cleanup plan contains an unknown rule";
inline constexpr std::string_view kSelectionLost = "cleanup execution planning did not preserve every selected rule";

CoreError request_error(std::string_view message) {
    // InvalidRequest marks faults in the request as sent: no rule, empty operation id, duplicates
    // or unknown ids.
    return CoreError(std::string(message), CoreErrorCode::InvalidRequest);
}

// Unavailable marks failures of the selection, rule assembly, scan plan or measuring steps, whose
// message text is passed on unchanged.
CoreError planning_error(std::string message) { return CoreError(std::move(message), CoreErrorCode::Unavailable); }

// ["a", "b"]: each identifier quoted and escaped.
std::string quoted_id_list(const std::vector<std::string>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i != 0) out += ", ";
        out += quoted_log_value(ids[i]);
    }
    out += "]";
    return out;
}

std::vector<PlanHashSourceSelection> plan_hash_selections(const std::vector<SourceSelection>& selections) {
    std::vector<PlanHashSourceSelection> out;
    out.reserve(selections.size());
    for (const auto& selection : selections) {
        // The selection mode is reduced to a bool that is true only for Exclude; the rule id and
        // paths are copied as they are.
        out.push_back(PlanHashSourceSelection{selection.rule_id, selection.mode == SourceSelectionMode::Exclude,
                                              selection.source_paths});
    }
    return out;
}

}  // namespace

const SpecialCleanerRegistry& service_special_cleaners(const CleanupServiceServices& services) {
    // An injected registry when the services hold one, otherwise the one returned by
    // special_cleaner_registry().
    return services.special_cleaners ? *services.special_cleaners : special_cleaner_registry();
}

CoreResult<void> plan_cleanup_run(CleanupRunPlan& plan, ExecutionProgressSink& sink,
                                  const util::CancellationCheck& cancelled_before_admission,
                                  const CleanupServiceServices& services) {
    const auto& request = plan.request;
    const auto& inputs = plan.inputs;
    const SpecialCleanerRegistry& special_cleaners = service_special_cleaners(services);

    // The operation is admitted before the request is checked, so a request rejected below has
    // already taken a ticket, which plan.ticket holds.
    auto ticket = begin_operation(OperationKind::cleanup);
    if (!ticket) return Unexpected(std::move(ticket.error()));
    plan.ticket.emplace(std::move(*ticket));
    const std::uint64_t operation_id = plan.ticket->operation_id();
    // An interrupt that came while nothing could be cancelled yet: the cancel flag is set now, so
    // the validation stage or the rule run stops before anything is deleted.
    if (cancelled_before_admission && cancelled_before_admission()) {
        share_cancel_flag(*plan.ticket)->store(true, std::memory_order_release);
    }

    // The exclusion policy is built only when some selected id is a project-artifact rule.
    // Otherwise project_artifact_exclusions is not touched and the logged exclusion_count is 0.
    const bool project_rule_selected =
        services.is_project_artifact_rule &&
        std::any_of(request.selected_rule_ids.begin(), request.selected_rule_ids.end(),
                    [&](const std::string& id) { return services.is_project_artifact_rule(id); });
    if (project_rule_selected) {
        auto exclusions = build_exclusion_policy(inputs.excluded_paths);
        if (!exclusions) return Unexpected(std::move(exclusions.error()));
        plan.project_artifact_exclusions = std::move(*exclusions);
        if (!inputs.excluded_paths.empty()) {
            SORRELBAY_LOG(log::Level::Info, kCleanupServiceLogTarget,
                          log::Event("cleanup_execution_exclusion_policy")
                              .field("operation_id", operation_id)
                              .raw("scope", "projectArtifactsOnly")
                              .field("excluded_path_count", static_cast<std::uint64_t>(inputs.excluded_paths.size()))
                              .text());
        }
    }

    // Checked after the ticket and the exclusion policy, so an empty selection can still fail
    // first on an invalid excluded path.
    if (request.selected_rule_ids.empty()) return Unexpected(request_error(kNoRuleSelected));
    if (util::trim_white_space(plan.operation_id_text).empty()) return Unexpected(request_error(kEmptyOperationId));
    // Both the wall-clock start (used for plan_id and history) and the run clock's start are taken
    // only once the basic request checks have passed.
    plan.started_at_ms = services.now_unix_ms();
    plan.run_start = services.clock();

    // The set removes duplicates and sorts, so ["a", "b", "a"] gives 2 entries for 3 ids and is
    // rejected as a duplicate.
    const std::set<std::string> selected(request.selected_rule_ids.begin(), request.selected_rule_ids.end());
    if (selected.size() < request.selected_rule_ids.size()) return Unexpected(request_error(kDuplicateRules));

    // Source selections are validated against the deduplicated set of ids.
    auto selections = validate_source_selections(selected, request.source_selections);
    if (!selections) return Unexpected(planning_error(std::move(selections.error())));
    plan.selections = std::move(*selections);

    auto compiled = rules::assemble_cleanup_rules(inputs.custom_rules, inputs.include_standard_rules);
    if (!compiled) return Unexpected(planning_error(std::move(compiled.error())));

    // Special rules count only when standard rules are included; with include_standard_rules
    // false, a special id is treated as unknown.
    const auto is_special = [&](const std::string& id) {
        return inputs.include_standard_rules && special_cleaners.is_special_cleaner_rule(id);
    };
    // Every selected id must name a compiled rule or a special rule; a single unknown id rejects
    // the whole request.
    for (const auto& id : selected) {
        const bool compiled_rule =
            std::any_of(compiled->begin(), compiled->end(), [&](const auto& rule) { return rule.id == id; });
        if (!compiled_rule && !is_special(id)) return Unexpected(request_error(kUnknownRule));
    }

    // Filesystem rules in catalog order, then the special rules in request order with the
    // project-artifact rules last. An identifier that is both a rule and a special rule would
    // appear twice.
    std::vector<std::string> planned;
    for (const auto& rule : *compiled) {
        if (selected.contains(rule.id)) planned.push_back(rule.id);
    }
    for (const auto& id : request.selected_rule_ids) {
        if (is_special(id)) plan.special_rule_ids.push_back(id);
    }
    for (auto& id : special_cleaners.order_special_rule_ids(plan.special_rule_ids)) planned.push_back(std::move(id));
    // Example: three selected ids where order_special_rule_ids returns one fewer id than it was
    // given leave 2 planned ids, and planning fails.
    if (planned.size() != request.selected_rule_ids.size()) {
        return Unexpected(planning_error(std::string(kSelectionLost)));
    }

    // Progress tracks the planned ids in this order and reads time from services.clock.
    plan.progress.emplace(std::move(planned), sink, services.clock);
    ExecutionProgressState& progress = *plan.progress;
    const auto validation_start = progress.now();

    // Without standard rules no inventory is captured and every rule is evaluated against the
    // empty catalog.
    plan.application_catalog = inputs.include_standard_rules ? services.capture_application_catalog()
                                                             : applications::empty_application_catalog();
    std::optional<rules::RunningProcessIndex> process_index;
    // One process snapshot is taken for all rules, and only if some rule's applicability probes
    // processes. A failed snapshot is logged, and the rules are evaluated with a null index.
    if (std::any_of(compiled->begin(), compiled->end(),
                    [](const auto& rule) { return rules::rule_applicability_uses_process_probe(rule); })) {
        auto captured = services.capture_process_index();
        if (captured) {
            process_index = std::move(*captured);
        } else {
            SORRELBAY_LOG(log::Level::Warn, kCleanupServiceLogTarget,
                          log::Event("cleanup_applicability_process_snapshot_failed")
                              .raw("error", bounded_log_value_of_error(captured.error()))
                              .text());
        }
    }
    std::vector<bool> applies;
    applies.reserve(compiled->size());
    for (const auto& rule : *compiled) {
        // Any outcome other than Fails counts as applying.
        applies.push_back(rules::evaluate_rule_applicability(plan.application_catalog, rule,
                                                             process_index ? &*process_index : nullptr) !=
                          rules::ApplicabilityOutcome::Fails);
    }

    auto scan_plan = rules::compile_scan_plan(std::move(*compiled), applies, {});
    if (!scan_plan) return Unexpected(planning_error(std::move(scan_plan.error())));
    plan.scan_plan = std::move(*scan_plan);

    // A selected rule that no longer applies stays selected and is run.
    for (std::size_t i = 0; i < plan.scan_plan.rules.size(); ++i) {
        // The rule's index in scan_plan.rules is stored, not its id; later steps index back into
        // the scan plan with it.
        if (selected.contains(plan.scan_plan.rules[i].id)) plan.selected_rules.push_back(SelectedPlanRule{i, {}});
    }
    // A rule is measured when the run is a dry run, or when it has a source selection.
    const auto needs_measure = [&](const SelectedPlanRule& rule) {
        return request.dry_run ||
               find_source_selection_for_rule(plan.selections, plan.scan_plan.rules[rule.index].id) != nullptr;
    };
    plan.measured_rule_count =
        static_cast<std::uint64_t>(std::count_if(plan.selected_rules.begin(), plan.selected_rules.end(), needs_measure));
    // The stage starts as validating only if some rule will be measured; otherwise progress goes
    // straight to cleaning.
    progress.report_execution_progress(
        plan.measured_rule_count != 0 ? ExecutionStage::validating : ExecutionStage::cleaning, std::nullopt);

    for (auto& selected_rule : plan.selected_rules) {
        // Cancellation is checked before every selected rule, including the ones that are not
        // measured, and it ends planning with the ticket's error.
        if (auto ok = ensure_operation_not_cancelled(*plan.ticket); !ok) return Unexpected(std::move(ok.error()));
        if (!needs_measure(selected_rule)) continue;
        const std::string& id = plan.scan_plan.rules[selected_rule.index].id;
        progress.report_execution_progress(ExecutionStage::validating, id);
        // Measuring uses plan.rule_exclusions, not the project-artifact exclusion policy built
        // above.
        auto measure = measure_rule_preflight(plan.scan_plan, selected_rule.index,
                                              find_source_selection_for_rule(plan.selections, id),
                                              plan.rule_exclusions);
        if (!measure) return Unexpected(planning_error(std::move(measure.error())));
        progress.record_validated_rule(measure->file_count, measure->bytes);
        // Reported a second time after recording, so the sink sees the rule's new file and byte
        // totals.
        progress.report_execution_progress(ExecutionStage::validating, id);
        selected_rule.measure = *measure;
    }

    // One more check after the last measurement, so a cancel that arrived during it still stops
    // before the run starts.
    if (auto ok = ensure_operation_not_cancelled(*plan.ticket); !ok) return Unexpected(std::move(ok.error()));
    const std::uint64_t validation_elapsed_ms = elapsed_whole_ms(validation_start, progress.now());

    SORRELBAY_LOG(
        log::Level::Info, kCleanupServiceLogTarget,
        log::Event("cleanup_started")
            .field("operation_id", operation_id)
            .raw("ownership_plan_id", plan.scan_plan.plan_id)
            .field("rule_count", static_cast<std::uint64_t>(request.selected_rule_ids.size()))
            .field("custom_rule_count", static_cast<std::uint64_t>(inputs.custom_rules.size()))
            .field("include_standard_rules", inputs.include_standard_rules)
            .field("filesystem_rule_count", static_cast<std::uint64_t>(plan.selected_rules.size()))
            .field("cleaner_rule_count", static_cast<std::uint64_t>(plan.special_rule_ids.size()))
            .field("exclusion_count",
                   static_cast<std::uint64_t>(project_rule_selected ? inputs.excluded_paths.size() : 0))
            .field("measured_rule_count", plan.measured_rule_count)
            .field("validation_elapsed_ms", validation_elapsed_ms)
            .raw("rule_ids", quoted_id_list(request.selected_rule_ids))
            .field("dry_run", request.dry_run)
            .text());

    // The id is derived from the start time in milliseconds, so two runs started in the same
    // millisecond get the same plan_id.
    plan.plan_id = "plan-" + std::to_string(plan.started_at_ms);
    // The request's project roots take the fourth place of the hash; the command line sends none.
    plan.plan_hash = compute_execution_plan_hash(plan.plan_id, request.dry_run, request.selected_rule_ids,
                                                 request.project_roots,
                                                 plan_hash_selections(request.source_selections));

    // Only called when some rule was measured, matching the stage chosen above.
    if (plan.measured_rule_count != 0) progress.mark_every_rule_validated();
    return {};
}

}  // namespace sorrelbay::core::cleanup
