/*
 * Turns a freshly built project-artifact plan into scan rows, one per planned rule.
 * preview_project_artifacts copies the preview input into a plan input, adds the assistant home it
 * resolves itself, and builds the plan. It then asks once for the assistant's writer processes.
 * Each rule's row comes from build_project_artifact_scan_row and then passes through the worktree
 * guard together with each candidate's checkout. A failed catalog is logged and gives no rows; a
 * failed plan is logged and gives the placeholder rows.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_preview.hpp"

#include <algorithm>

#include "core/cleanup/cleaners/placeholder_row_groups.hpp"
#include "core/cleanup/cleaners/project_artifacts/codex_worktree_guard.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace {

using util::saturating_add;

// One row source per candidate, with the path in platform display form. An incomplete measurement
// is carried over as a block reason, so that source stays marked as blocked in the row.
SourceSample sample_of(const PlannedArtifactCandidate& candidate) {
    SourceSample sample;
    sample.path = platform::platform_display_path(candidate.path);
    sample.bytes = candidate.bytes;
    sample.file_count = candidate.file_count;
    sample.modified_at_ms = candidate.latest_modification_ms;
    if (candidate.measurement_incomplete) sample.block_reason = SourceBlockReason::incompleteMeasurement;
    return sample;
}

// Asked once per preview, only when some build output lies in one of the assistant's checkouts.
CodexWriterProcessCheck check_codex_writers(const ProjectArtifactPlan& plan, const CodexWorktreeAccess& codex) {
    CodexWriterProcessCheck check;
    // The writer lookup runs only when at least one candidate, in any rule, sits in an assistant
    // checkout; otherwise the default check is returned untouched.
    const bool guarded = std::any_of(plan.rules.begin(), plan.rules.end(), [](const PlannedArtifactRule& rule) {
        return std::any_of(rule.candidates.begin(), rule.candidates.end(),
                           [](const PlannedArtifactCandidate& c) { return c.codex_checkout.has_value(); });
    });
    if (!guarded) return check;
    // The state is set to failed before the lookup, so both a missing running_writers function and
    // an error result leave it failed. Only a successful lookup sets it to checked.
    check.state = CodexWriterProcessCheck::State::failed;
    if (!codex.running_writers) return check;
    if (auto writers = codex.running_writers()) {
        check.state = CodexWriterProcessCheck::State::checked;
        check.process_names = std::move(*writers);
    }
    return check;
}

}  // namespace

RuleScanResult build_project_artifact_scan_row(const PlannedArtifactRule& rule, std::uint64_t plan_elapsed_ms,
                                               std::size_t planned_rule_count, bool plan_incomplete) {
    std::uint64_t complete_bytes = 0;
    std::uint64_t complete_files = 0;
    std::uint64_t incomplete_bytes = 0;
    std::uint64_t incomplete_files = 0;
    // Totals are split by measurement completeness and added with saturation, so a very large sum
    // stops at the type's maximum instead of wrapping.
    for (const auto& candidate : rule.candidates) {
        auto& bytes = candidate.measurement_incomplete ? incomplete_bytes : complete_bytes;
        auto& files = candidate.measurement_incomplete ? incomplete_files : complete_files;
        util::saturating_accumulate(bytes, candidate.bytes);
        util::saturating_accumulate(files, candidate.file_count);
    }

    RuleScanResult row;
    row.rule_id = rule.rule.id;
    row.category = RuleCategory::project;
    row.group = RuleGroup::project;
    row.risk = RuleRisk::recoverable;
    row.available = true;
    // Worked cases for a complete plan. With 300 complete bytes and 500 incomplete bytes, the row
    // is found and reports 300 bytes and only the complete files. With 0 complete bytes and 500
    // incomplete bytes, it is limited and reports 500 bytes and all files. An incomplete plan
    // always gives limited, with both halves summed.
    if (rule.candidates.empty()) {
        row.status = plan_incomplete ? RuleScanStatus::limited : RuleScanStatus::clean;
    } else if (plan_incomplete) {
        row.status = RuleScanStatus::limited;
        row.bytes = saturating_add(complete_bytes, incomplete_bytes);
        row.file_count = saturating_add(complete_files, incomplete_files);
    } else if (complete_bytes > 0) {
        row.status = RuleScanStatus::found;
        row.bytes = complete_bytes;
        row.file_count = complete_files;
    } else {
        row.status = incomplete_bytes > 0 ? RuleScanStatus::limited : RuleScanStatus::clean;
        row.bytes = incomplete_bytes;
        row.file_count = saturating_add(complete_files, incomplete_files);
    }
    // Only a found row with bytes can be selected, so limited and clean rows are never offered,
    // whatever they report.
    row.selectable = row.bytes > 0 && row.status == RuleScanStatus::found;

    row.sources.reserve(rule.candidates.size());
    for (const auto& candidate : rule.candidates) row.sources.push_back(sample_of(candidate));
    // Largest sources come first, and equal sizes are ordered by display path, so the list stays
    // stable from one preview to the next.
    std::stable_sort(row.sources.begin(), row.sources.end(), [](const SourceSample& a, const SourceSample& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.path < b.path;
    });
    row.source_count = rule.candidates.size();
    // The plan's time is shared evenly across its rules: 900 ms over 3 rules gives 300 ms each.
    // The max with 1 prevents a division by zero when the rule count is 0.
    row.scan_elapsed_ms = plan_elapsed_ms / std::max<std::uint64_t>(planned_rule_count, 1);
    return row;
}

std::vector<RuleScanResult> preview_project_artifacts(
    const ProjectArtifactPreviewInput& input,
    const Result<std::span<const CompiledProjectArtifactRule>, std::string>& catalog,
    const ProjectArtifactPlanServices& services) {
    if (!catalog) {
        SORRELBAY_LOG(log::Level::Error, kProjectArtifactsLogTarget,
                      log::Event("project_artifact_catalog_load_failed")
                          .raw("error", bounded_log_value_of_error(catalog.error()))
                          .text());
        return {};
    }
    ProjectArtifactPlanInput plan_input;
    plan_input.configured_roots = input.configured_roots;
    plan_input.catalog = *catalog;
    plan_input.cancellation = input.cancellation;
    plan_input.path_progress = input.path_progress;
    plan_input.measurement_progress = input.measurement_progress;
    plan_input.exclusions = input.exclusions;
    // The assistant home is resolved here for every preview; it is none, with a warning, when it
    // cannot be resolved.
    plan_input.codex_home = resolve_codex_worktree_home(services.codex);
    plan_input.deep = input.deep;
    auto plan = build_project_artifact_plan(plan_input, services);
    if (!plan) {
        SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                      log::Event("project_artifact_preview_failed")
                          .raw("error", bounded_log_value_of_error(plan.error()))
                          .text());
        return project_artifact_placeholder_rows(catalog);
    }

    // Computed once for the whole plan and shared by every row's guard, so the writer processes
    // are listed at most once per preview.
    const CodexWriterProcessCheck writers = check_codex_writers(*plan, services.codex);
    std::vector<RuleScanResult> rows;
    rows.reserve(plan->rules.size());
    for (const auto& rule : plan->rules) {
        RuleScanResult row = build_project_artifact_scan_row(rule, plan->elapsed_ms, plan->rules.size(), plan->incomplete);
        std::vector<CodexGuardCandidate> guarded;
        guarded.reserve(rule.candidates.size());
        // Each candidate is passed to the guard as its artifact path with its optional checkout,
        // in the same order as the row's candidates.
        for (const auto& candidate : rule.candidates) guarded.push_back({candidate.path, candidate.codex_checkout});
        guard_codex_worktree_sources(row, guarded, writers);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
