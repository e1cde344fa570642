/*
 * Turns the table of special cleaner groups into the scan's rows and the apply's dispatch.
 * group_of finds a rule's cleaner by asking each group in table order. Groups that only give rows
 * have no cleaner, so their identifiers are never special rules. The dispatch runs the ordinary
 * special rules one by one inside a progress bracket, checking cancellation before each. It then
 * hands all project-artifact rules to their cleaner in a single execute call, and finally
 * stable-sorts every result back into request order. The free functions at the end forward to the
 * process-wide registry.
 */
#include "core/cleanup/contract/special_cleaner_registry.hpp"

#include <algorithm>
#include <chrono>
#include <map>

#include "core/applications/application_catalog.hpp"
#include "base/elapsed_ms.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"

namespace sorrelbay::core::cleanup {

namespace {

// Logs one group's preview time at debug level; the start point is taken by the caller just before
// the preview runs.
void log_group_finished(std::string_view group, std::chrono::steady_clock::time_point start) {
    SORRELBAY_LOG(log::Level::Debug, kCleanersLogTarget,
                  log::Event("cleanup_cleaner_group_preview_finished")
                      .raw("group", group)
                      .field("elapsed_ms", util::elapsed_ms_since(start))
                      .text());
}

// Every refused or cancelled result built here counts exactly one failed item and leaves all other
// counters at their defaults.
CleanupActionResult failed_result(std::string_view rule_id, CleanupActionKind kind, CleanupActionStatus status,
                                  CleanupReasonCode reason) {
    CleanupActionResult result;
    result.rule_id = std::string(rule_id);
    result.action_kind = kind;
    result.status = status;
    result.reason_code = reason;
    result.failed_item_count = 1;
    return result;
}

}  // namespace

// A null catalog yields a function-local static empty catalog. It is built once on the first null
// call, with C++ guaranteeing one initialisation even under concurrent first calls, and the
// reference stays valid for the process.
const applications::ApplicationInventory& catalog_or_empty(const applications::ApplicationInventory* catalog) {
    if (catalog != nullptr) return *catalog;
    static const applications::ApplicationInventory empty = applications::empty_application_catalog();
    return empty;
}

CleanupActionResult build_cancelled_action_result(std::string_view rule_id, CleanupActionKind kind) {
    return failed_result(rule_id, kind, CleanupActionStatus::blocked, CleanupReasonCode::cancelled);
}

CleanupActionResult build_preflight_failed_action_result(std::string_view rule_id, CleanupActionKind kind) {
    return failed_result(rule_id, kind, CleanupActionStatus::failed, CleanupReasonCode::preflightFailed);
}

// Returns the first cleaner in group order that owns the identifier. Row-only groups return no
// cleaner and are passed over, so an identifier of theirs yields null.
const SpecialCleanerGroup* SpecialCleanerRegistry::group_of(std::string_view rule_id) const {
    for (const auto* group : groups_) {
        const auto* cleaner = group->cleaner();
        if (cleaner != nullptr && cleaner->owns_rule(rule_id)) return cleaner;
    }
    return nullptr;
}

bool SpecialCleanerRegistry::is_project_artifact_rule(std::string_view rule_id) const {
    return project_artifacts_ != nullptr && project_artifacts_->owns_rule(rule_id);
}

bool SpecialCleanerRegistry::is_special_cleaner_rule(std::string_view rule_id) const {
    return group_of(rule_id) != nullptr || is_project_artifact_rule(rule_id);
}

// Starts from the project-artifact row count, or zero without that group, and adds each group's
// count with saturation.
std::uint64_t SpecialCleanerRegistry::count_special_cleaner_rules() const {
    std::uint64_t count = project_artifact_rows_ ? project_artifact_rows_->rule_count() : 0;
    for (const auto* group : groups_) count = util::saturating_add(count, group->rule_count());
    return count;
}

std::vector<RuleScanResult> SpecialCleanerRegistry::list_special_cleaner_rules() const {
    std::vector<RuleScanResult> rows;
    for (const auto* group : groups_) {
        auto group_rows = group->fallback_rows();
        std::move(group_rows.begin(), group_rows.end(), std::back_inserter(rows));
    }
    if (project_artifact_rows_) {
        auto project_rows = project_artifact_rows_->fallback_rows();
        std::move(project_rows.begin(), project_rows.end(), std::back_inserter(rows));
    }
    return rows;
}

// The project-artifact preview runs before all other groups, but its rows are held back and
// appended after theirs.
std::vector<RuleScanResult> SpecialCleanerRegistry::preview_cleaner_groups(
    const CleanerGroupPreviewInput& input) const {
    std::vector<RuleScanResult> project_rows;
    if (project_artifact_rows_) {
        const auto start = std::chrono::steady_clock::now();
        project_rows = project_artifact_rows_->preview(input);
        log_group_finished(project_artifact_rows_->group_name(), start);
    }
    std::vector<RuleScanResult> rows;
    for (const auto* group : groups_) {
        const auto start = std::chrono::steady_clock::now();
        auto group_rows = group->preview(input);
        log_group_finished(group->group_name(), start);
        std::move(group_rows.begin(), group_rows.end(), std::back_inserter(rows));
    }
    std::move(project_rows.begin(), project_rows.end(), std::back_inserter(rows));
    return rows;
}

// Two passes over the input keep each part in request order, and duplicates are kept. Example: p1,
// a, p2, b with p1 and p2 project rules gives a, b, p1, p2.
std::vector<std::string> SpecialCleanerRegistry::order_special_rule_ids(
    const std::vector<std::string>& rule_ids) const {
    std::vector<std::string> ordered;
    ordered.reserve(rule_ids.size());
    for (const auto& id : rule_ids) {
        if (!is_project_artifact_rule(id)) ordered.push_back(id);
    }
    for (const auto& id : rule_ids) {
        if (is_project_artifact_rule(id)) ordered.push_back(id);
    }
    return ordered;
}

// Resolves one non-project rule. A cleaner that does not take source selections refuses a present
// selection with its own action kind. Without a cleaner, a selection is refused as a command. With
// neither, the rule reached dispatch though no group owns it, so the registryInvariant error is
// logged and cleanerUnavailable is returned.
CleanupActionResult SpecialCleanerRegistry::route(std::string_view rule_id,
                                                  const SpecialCleanerDispatchInput& input) const {
    const SourceFilter* selection =
        input.selections ? find_source_selection_for_rule(*input.selections, rule_id) : nullptr;
    const auto* group = group_of(rule_id);
    if (group) {
        if (selection && !group->takes_source_selection(rule_id)) {
            return build_preflight_failed_action_result(rule_id, group->action_kind(rule_id));
        }
        return group->apply(rule_id, selection, input);
    }
    // A selection for a rule no cleaner takes it for is refused like any other.
    if (selection) return build_preflight_failed_action_result(rule_id, CleanupActionKind::command);
    SORRELBAY_LOG(log::Level::Error, kCleanersLogTarget,
                  log::Event("cleanup_cleaner_execute_failed")
                      .raw("reason", "registryInvariant")
                      .field("rule_id", rule_id)
                      .text());
    return failed_result(rule_id, CleanupActionKind::command, CleanupActionStatus::failed,
                         CleanupReasonCode::cleanerUnavailable);
}

std::vector<CleanupActionResult> SpecialCleanerRegistry::dispatch_special_cleaner(
    const SpecialCleanerDispatchInput& input) const {
    const auto ordered = order_special_rule_ids(input.rule_ids);
    // order_special_rule_ids places every project rule after the others, so the first project
    // identifier marks where the two parts split.
    const auto project_begin = std::find_if(ordered.begin(), ordered.end(),
                                            [&](const std::string& id) { return is_project_artifact_rule(id); });

    std::vector<CleanupActionResult> results;
    results.reserve(ordered.size());
    // Wraps one rule in begin_rule and complete_rule when a progress sink is given, then stores
    // the result. Later rules still run after a failed one.
    const auto bracket = [&](const std::string& id, auto&& run) {
        if (input.progress) input.progress->begin_rule(id);
        CleanupActionResult result = run();
        if (input.progress) input.progress->complete_rule(result);
        results.push_back(std::move(result));
    };
    for (auto it = ordered.begin(); it != project_begin; ++it) {
        bracket(*it, [&] {
            // Cancellation is checked before each rule, so once the flag is set, every remaining
            // rule gets a cancelled result instead of running.
            if (input.cancelled()) {
                const auto* group = group_of(*it);
                return build_cancelled_action_result(*it,
                                                     group ? group->action_kind(*it) : CleanupActionKind::command);
            }
            return route(*it, input);
        });
    }

    // A non-empty list implies is_project_artifact_rule held for each identifier, and that
    // requires project_artifacts_ to be non-null, so the call below has a cleaner to call.
    const std::vector<std::string> project_ids(project_begin, ordered.end());
    if (!project_ids.empty()) {
        if (!input.cancelled()) {
            // Not bracketed here, because execute brackets each of its rules itself.
            auto project_results = project_artifacts_->execute(project_ids, input);
            std::move(project_results.begin(), project_results.end(), std::back_inserter(results));
        } else {
            for (const auto& id : project_ids) {
                // On cancellation the project rules are bracketed here, one by one, each with a
                // delete_ kind.
                bracket(id, [&] { return build_cancelled_action_result(id, CleanupActionKind::delete_); });
            }
        }
    }

    // Request order; a result for an identifier the request did not name goes last.
    std::map<std::string_view, std::size_t> positions;
    // try_emplace keeps the first index of a duplicated identifier, so every result for that
    // identifier sorts to its first position.
    for (std::size_t i = 0; i < input.rule_ids.size(); ++i) positions.try_emplace(input.rule_ids[i], i);
    // Identifiers the request never named get an index one past the last, which places them after
    // every named one.
    const auto position = [&](const CleanupActionResult& result) {
        const auto found = positions.find(result.rule_id);
        return found == positions.end() ? input.rule_ids.size() : found->second;
    };
    // The sort is stable, so equal positions keep their execution order. Example: request b, a
    // with results a, b gives b then a.
    std::stable_sort(results.begin(), results.end(),
                     [&](const CleanupActionResult& a, const CleanupActionResult& b) { return position(a) < position(b); });
    return results;
}

// The free functions forward to the registry built from the cleaners' table for this process.
bool is_special_cleaner_rule(std::string_view rule_id) {
    return special_cleaner_registry().is_special_cleaner_rule(rule_id);
}

std::uint64_t count_special_cleaner_rules() { return special_cleaner_registry().count_special_cleaner_rules(); }

std::vector<RuleScanResult> list_special_cleaner_rules() {
    return special_cleaner_registry().list_special_cleaner_rules();
}

std::vector<RuleScanResult> preview_cleaner_groups(const CleanerGroupPreviewInput& input) {
    return special_cleaner_registry().preview_cleaner_groups(input);
}

std::vector<CleanupActionResult> dispatch_special_cleaner(const SpecialCleanerDispatchInput& input) {
    return special_cleaner_registry().dispatch_special_cleaner(input);
}

}  // namespace sorrelbay::core::cleanup
