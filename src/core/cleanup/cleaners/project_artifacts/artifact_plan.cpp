/*
 * Builds the project-artifact plan in phases: choose a root mode from the deep flag and whether
 * roots are configured, discover roots (plus the assistant's checkouts in automatic modes), walk
 * them for projects, merge in index-cached projects, collect artifact drafts per project, measure
 * them in parallel, and finally distribute the measured drafts as candidates to their rules. The
 * plan always holds one rule per catalog entry, in catalog order, because drafts index plan.rules
 * by rule_index. Each phase is timed and the totals logged once. The services struct carries every
 * filesystem and assistant dependency; the system_* functions return lazily built static defaults.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_plan.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "core/cleanup/cleaners/codex_worktrees.hpp"
#include "core/cleanup/cleaners/project_artifacts/artifact_drafts.hpp"
#include "core/cleanup/cleaners/project_artifacts/artifact_measurement.hpp"
#include "core/cleanup/cleaners/project_artifacts/automatic_roots.hpp"
#include "core/cleanup/cleaners/project_artifacts/cached_projects.hpp"
#include "core/cleanup/cleaners/project_artifacts/codex_worktree_guard.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_name_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_validation.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_walk.hpp"
#include "core/cleanup/cleaners/project_artifacts/root_normalisation.hpp"
#include "core/cleanup/cleaners/project_artifacts/standard_project_limit.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds since start on the steady clock, so wall-clock changes cannot skew phase
// timings.
std::uint64_t elapsed_ms(Clock::time_point start) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void log_info(const log::Event& event) { SORRELBAY_LOG(log::Level::Info, kProjectArtifactsLogTarget, event.text()); }
void log_warn(const log::Event& event) { SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget, event.text()); }

// deep and configured gives selectedVolumes, deep alone gives deep, configured alone gives
// explicit_, neither gives standard.
ProjectRootMode choose_root_mode(bool deep, bool configured) {
    if (deep) return configured ? ProjectRootMode::selectedVolumes : ProjectRootMode::deep;
    return configured ? ProjectRootMode::explicit_ : ProjectRootMode::standard;
}

// Keeps plan.rules index-aligned with the catalog, which the distribution step relies on when it
// uses draft.rule_index.
std::vector<PlannedArtifactRule> empty_planned_rules(std::span<const CompiledProjectArtifactRule> catalog) {
    std::vector<PlannedArtifactRule> rules;
    rules.reserve(catalog.size());
    for (const auto& rule : catalog) rules.push_back({copy_project_artifact_rule(rule), {}});
    return rules;
}

// Sorting (key, original index) pairs makes equal platform keys keep their original relative
// order, so the result is deterministic; candidates are then moved out by index.
void sort_candidates_by_path_key(std::vector<PlannedArtifactCandidate>& candidates) {
    if (candidates.size() < 2) return;
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) keys.emplace_back(platform::platform_path_key(candidates[i].path), i);
    std::sort(keys.begin(), keys.end());
    std::vector<PlannedArtifactCandidate> sorted;
    sorted.reserve(candidates.size());
    for (const auto& [key, position] : keys) sorted.push_back(std::move(candidates[position]));
    candidates = std::move(sorted);
}

// exact roots are only tested themselves, recursive roots are walked; codex_checkouts keeps every
// discovered checkout, including excluded ones, for the standard cut and checkout lookup.
struct DiscoveredRoots {
    std::vector<fs::path> exact;
    std::vector<fs::path> recursive;
    std::vector<fs::path> codex_checkouts;
};

// Phase 2: the roots of the mode, and in the automatic modes the assistant's checkouts.
Result<DiscoveredRoots, std::string> discover_roots(const ProjectArtifactPlanInput& input, ProjectRootMode mode,
                                                    const ProjectDiscoveryContext& context,
                                                    const ProjectArtifactPlanServices& services) {
    DiscoveredRoots roots;
    std::vector<fs::path> configured;
    // Configured text is treated as UTF-8 by going through u8string, normalised, then filtered
    // against the exclusions.
    if (mode == ProjectRootMode::explicit_ || mode == ProjectRootMode::selectedVolumes) {
        std::vector<fs::path> given;
        given.reserve(input.configured_roots.size());
        for (const auto& text : input.configured_roots) given.emplace_back(std::u8string(text.begin(), text.end()));
        configured = retain_project_paths_outside_exclusions(
            normalize_discovery_roots(given, kConfiguredRootsLabel, true, services.platform.files), input.exclusions);
    }
    // explicit_ mode uses only the configured roots, walks them all recursively and never looks
    // for assistant checkouts.
    if (mode == ProjectRootMode::explicit_) {
        roots.recursive = std::move(configured);
        return roots;
    }
    auto automatic = discover_automatic_project_roots(input.catalog, mode, configured, context, services.platform);
    // An automatic-root failure fails the whole plan, not just this phase.
    if (!automatic) return Unexpected(std::move(automatic.error()));
    roots.exact = std::move(automatic->exact_roots);
    roots.recursive = std::move(automatic->recursive_roots);

    // Checkouts are skipped when there is no home, the home overlaps an exclusion, or no discovery
    // service is set.
    if (!input.codex_home || path_overlaps_exclusions(input.exclusions, *input.codex_home) ||
        !services.codex.discover_checkouts) {
        return roots;
    }
    const auto start = Clock::now();
    auto checkouts = services.codex.discover_checkouts(*input.codex_home, input.cancellation);
    // A discovery failure is only logged; the plan continues with the automatic roots alone.
    if (!checkouts) {
        log_warn(log::Event("codex_worktree_discovery_skipped").raw("error", bounded_log_value_of_error(checkouts.error())));
        return roots;
    }
    log_info(log::Event("codex_worktrees_discovered")
                 .field("checkout_count", static_cast<std::uint64_t>(checkouts->size()))
                 .field("elapsed_ms", elapsed_ms(start)));
    for (const auto& checkout : *checkouts) {
        // Checkouts inside an exclusion are not walked, yet the full list is still kept below for
        // later lookups.
        if (!path_within_exclusions(input.exclusions, checkout)) roots.recursive.push_back(checkout);
    }
    roots.codex_checkouts = std::move(*checkouts);
    return roots;
}

struct ProjectDiscovery {
    std::vector<ProjectMatch> projects;
    bool limited = false;
};

// Phase 3: the exact roots tested as they are, the recursive roots walked.
ProjectDiscovery walk_roots(const ProjectArtifactPlanInput& input, ProjectRootMode mode, const DiscoveredRoots& roots,
                            const ProjectArtifactPlanServices& services) {
    ProjectWalkOptions options;
    options.exclusions = input.exclusions;
    // Dot and Windows system directories are walked only when the user named the roots explicitly.
    options.skip_dot_directories = mode != ProjectRootMode::explicit_;
    options.skip_windows_system_directories = mode != ProjectRootMode::explicit_;
    const ProjectWalkProgress progress = input.path_progress;
    // Depth 0 makes the exact walk test each root itself without descending.
    options.depth_limit = 0;
    auto exact = walk_project_directories(roots.exact, input.catalog, options, input.cancellation, progress,
                                          services.platform.files);
    options.depth_limit = kProjectWalkDepthLimit;
    auto recursive = walk_project_directories(roots.recursive, input.catalog, options, input.cancellation, progress,
                                              services.platform.files);
    ProjectDiscovery discovery;
    discovery.limited = exact.limited || recursive.limited;
    discovery.projects = std::move(exact.matches);
    discovery.projects.insert(discovery.projects.end(), std::make_move_iterator(recursive.matches.begin()),
                              std::make_move_iterator(recursive.matches.end()));
    // A project reached both as an exact root and through a recursive walk appears once after
    // this.
    sort_and_dedup_projects(discovery.projects);
    return discovery;
}

// Phase 4: the index's projects, in standard and selectedVolumes modes.
Result<std::vector<ProjectMatch>, std::string> cached_projects(const ProjectArtifactPlanInput& input,
                                                               const ProjectArtifactPlanServices& services) {
    auto folders = services.platform.user_folders();
    // Failing to resolve user folders fails the whole plan via the caller.
    if (!folders) return Unexpected(folders.error().text());
    // Temp and app-data roots are removed from the scan scopes, which are the profile's real
    // subdirectories.
    std::vector<fs::path> not_scopes{folders->temp};
    not_scopes.insert(not_scopes.end(), folders->app_data_roots.begin(), folders->app_data_roots.end());

    CachedProjectsInput cached;
    cached.scan_scopes =
        filter_project_candidate_paths(list_real_subdirectories(folders->profile, services.platform.files), not_scopes);
    cached.artifact_names = collect_artifact_final_name_set(input.catalog);
    cached.exclusions = &input.exclusions;
    cached.cancellation = input.cancellation;
    cached.progress = input.path_progress;
    // A failed index load is only logged; index_roots then stays empty and the cached scan still
    // runs.
    if (auto loaded = services.load_root_index ? services.load_root_index()
                                               : Result<std::vector<fs::path>, ProjectRootIndexLoadError>{}) {
        cached.index_roots = std::move(*loaded);
    } else {
        log_warn(log::Event("project_root_index_load_failed")
                     .raw("error", bounded_log_value_of_error(loaded.error().message)));
    }
    return collect_cached_projects(input.catalog, cached, services.platform.files);
}

// The guard's view of the assistant's home: none when it overlaps the exclusions.
std::optional<fs::path> guard_codex_home(const ProjectArtifactPlanInput& input) {
    if (!input.codex_home || path_overlaps_exclusions(input.exclusions, *input.codex_home)) return std::nullopt;
    if (auto resolved = resolve_link_free_path(*input.codex_home)) return std::move(*resolved);
    return input.codex_home;
}

}  // namespace

// Built once on first use; each entry adapts the codex_worktrees calls and turns their errors into
// text.
const CodexWorktreeAccess& system_codex_worktree_access() {
    static const CodexWorktreeAccess access = [] {
        CodexWorktreeAccess a;
        a.resolve_home = []() -> Result<fs::path, std::string> {
            auto home = codex_worktrees::resolve_codex_home();
            if (!home) return Unexpected(home.error().text());
            return std::move(*home);
        };
        a.discover_checkouts = [](const fs::path& home,
                                  const util::CancellationCheck& cancellation) -> Result<std::vector<fs::path>, std::string> {
            auto checkouts = codex_worktrees::discover_codex_worktree_checkouts(home, cancellation);
            if (!checkouts) return Unexpected(checkouts.error().text());
            return std::move(*checkouts);
        };
        a.find_owned_checkout = [](const fs::path& path, const std::optional<fs::path>& home) {
            return codex_worktrees::find_codex_owned_checkout(path, home);
        };
        a.running_writers = [] { return codex_worktrees::running_codex_writer_processes(); };
        a.verify_checkout = [](const fs::path& checkout) { return codex_worktrees::verify_codex_checkout(checkout); };
        return a;
    }();
    return access;
}

// Only parallelism is set; every other service keeps its default-constructed value.
const ProjectArtifactPlanServices& system_project_artifact_plan_services() {
    static const ProjectArtifactPlanServices services = [] {
        ProjectArtifactPlanServices s;
        s.parallelism = [] { return std::thread::hardware_concurrency(); };
        return s;
    }();
    return services;
}

// A missing resolver or a failed resolution yields no home, and only the failure is logged.
std::optional<fs::path> resolve_codex_worktree_home(const CodexWorktreeAccess& codex) {
    if (!codex.resolve_home) return std::nullopt;
    auto home = codex.resolve_home();
    if (home) return std::move(*home);
    log_warn(log::Event("codex_worktree_home_unavailable").raw("error", bounded_log_value_of_error(home.error())));
    return std::nullopt;
}

Result<ProjectArtifactPlan, std::string> build_project_artifact_plan(const ProjectArtifactPlanInput& input,
                                                                     const ProjectArtifactPlanServices& services) {
    const auto build_start = Clock::now();
    auto phase_start = build_start;
    // Rejected before any disk access.
    if (input.configured_roots.size() > kMaxConfiguredProjectRoots) {
        return Unexpected(std::string(kTooManyConfiguredRoots));
    }
    const ProjectRootMode mode = choose_root_mode(input.deep, !input.configured_roots.empty());

    ProjectDiscoveryContext context;
    context.cancellation = input.cancellation;
    // Bridges the string-based discovery progress to the path-based callback; root_progress drops
    // the count it receives.
    context.path_progress = [&input](std::string_view text) {
        if (input.path_progress) input.path_progress(fs::path(std::u8string(text.begin(), text.end())));
    };
    context.root_progress = [&input](const fs::path& root, std::uint64_t) {
        if (input.path_progress) input.path_progress(root);
    };
    context.exclusions = input.exclusions;

    auto roots = discover_roots(input, mode, context, services);
    if (!roots) return Unexpected(std::move(roots.error()));
    const std::uint64_t root_discovery_ms = elapsed_ms(phase_start);
    const std::uint64_t root_count = roots->exact.size() + roots->recursive.size();

    ProjectArtifactPlan plan;
    plan.rules = empty_planned_rules(input.catalog);
    // No roots still yields one empty rule per catalog entry and a plan_built log line, so callers
    // get a result for every rule.
    if (root_count == 0) {
        log_info(log::Event("project_artifact_plan_built")
                     .raw("root_mode", project_root_mode_name(mode))
                     .field("root_count", std::uint64_t{0})
                     .field("project_count", std::uint64_t{0})
                     .field("candidate_count", std::uint64_t{0})
                     .field("limited", false)
                     .field("elapsed_ms", elapsed_ms(build_start)));
        plan.elapsed_ms = elapsed_ms(build_start);
        return plan;
    }

    phase_start = Clock::now();
    auto discovery = walk_roots(input, mode, *roots, services);
    const std::uint64_t project_discovery_ms = elapsed_ms(phase_start);

    phase_start = Clock::now();
    // Cached projects are merged only in standard and selectedVolumes modes, and a failure here
    // fails the plan.
    if (mode == ProjectRootMode::standard || mode == ProjectRootMode::selectedVolumes) {
        auto cached = cached_projects(input, services);
        if (!cached) return Unexpected(std::move(cached.error()));
        discovery.projects.insert(discovery.projects.end(), std::make_move_iterator(cached->begin()),
                                  std::make_move_iterator(cached->end()));
        sort_and_dedup_projects(discovery.projects);
    }
    const std::uint64_t cached_projects_ms = elapsed_ms(phase_start);

    // Before the standard cut, so the index also learns the roots the cut drops.
    if (!discovery.limited && !util::is_cancellation_requested(input.cancellation) && services.update_root_index) {
        std::vector<fs::path> project_roots;
        project_roots.reserve(discovery.projects.size());
        for (const auto& project : discovery.projects) project_roots.push_back(project.path);
        services.update_root_index(project_roots);
    }

    // The cut receives the checkout list, including excluded checkouts.
    if (mode == ProjectRootMode::standard) {
        limit_standard_projects(discovery.projects, roots->codex_checkouts, services.platform.files);
    }

    phase_start = Clock::now();
    ArtifactDraftInput draft_input;
    draft_input.exclusions = &input.exclusions;
    draft_input.artifact_names = collect_artifact_final_name_set(input.catalog);
    draft_input.cancellation = input.cancellation;
    draft_input.progress = input.path_progress;
    auto drafts = collect_artifact_drafts(input.catalog, discovery.projects, draft_input, services.platform.files);
    const std::uint64_t draft_collection_ms = elapsed_ms(phase_start);
    // Reorders drafts and removes nested ones; the count is only logged.
    const std::size_t suppressed = order_and_suppress_nested_drafts(drafts);

    phase_start = Clock::now();
    ArtifactMeasurementInput measurement_input;
    measurement_input.cancellation = input.cancellation;
    measurement_input.on_directory = input.path_progress;
    measurement_input.on_batch = input.measurement_progress;
    const auto measured = measure_artifact_drafts(
        drafts, measurement_input, {services.aggregation, services.protection, services.parallelism});
    const std::uint64_t measurement_ms = elapsed_ms(phase_start);

    // Distribution: the first draft no worker reached ends the plan's candidates.
    const std::optional<fs::path> guard_home = guard_codex_home(input);
    // Caches the checkout lookup per project root, so several drafts from one project trigger one
    // lookup, including a cached "none".
    std::map<fs::path, std::optional<fs::path>> checkout_of_root;
    std::uint64_t candidate_count = 0;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        if (!measured[i]) break;
        const auto& draft = drafts[i];
        const auto& measurement = *measured[i];
        // An incomplete measurement is logged but the draft still becomes a candidate, flagged by
        // measurement_incomplete.
        if (measurement.skipped_count != 0) {
            log_warn(log::Event("project_artifact_measurement_incomplete")
                         .field("rule_id", input.catalog[draft.rule_index].id)
                         .raw("path", bounded_log_value_of_path(draft.artifact_path))
                         .field("skipped_count", measurement.skipped_count));
        }
        // A directory with no files and no bytes never becomes a candidate.
        if (measurement.file_count == 0 && measurement.bytes == 0) continue;
        auto found = checkout_of_root.find(draft.project_root);
        if (found == checkout_of_root.end()) {
            // The discovered checkouts are tried first; the owned-checkout service with the
            // guard's home is used only when none holds the root.
            std::optional<fs::path> checkout = find_checkout_holding(draft.project_root, roots->codex_checkouts);
            if (!checkout && services.codex.find_owned_checkout) {
                checkout = services.codex.find_owned_checkout(draft.project_root, guard_home);
            }
            found = checkout_of_root.emplace(draft.project_root, std::move(checkout)).first;
        }
        PlannedArtifactCandidate candidate;
        candidate.latest_modification_ms = measurement.latest_modification_ms;
        candidate.project_root = draft.project_root;
        candidate.path = draft.artifact_path;
        candidate.codex_checkout = found->second;
        candidate.bytes = measurement.bytes;
        candidate.file_count = measurement.file_count;
        candidate.measurement_incomplete = measurement.skipped_count != 0;
        // rule_index addresses plan.rules directly because empty_planned_rules kept catalog order.
        plan.rules[draft.rule_index].candidates.push_back(std::move(candidate));
        ++candidate_count;
    }
    // Final candidate order per rule is by path key, not by draft or measurement order.
    for (auto& rule : plan.rules) sort_candidates_by_path_key(rule.candidates);

    log_info(log::Event("project_artifact_plan_built")
                 .raw("root_mode", project_root_mode_name(mode))
                 .field("root_count", root_count)
                 .field("project_count", static_cast<std::uint64_t>(discovery.projects.size()))
                 .field("candidate_count", candidate_count)
                 .field("suppressed_candidate_count", static_cast<std::uint64_t>(suppressed))
                 .field("limited", discovery.limited)
                 .field("root_discovery_elapsed_ms", root_discovery_ms)
                 .field("project_discovery_elapsed_ms", project_discovery_ms)
                 .field("cached_projects_elapsed_ms", cached_projects_ms)
                 .field("draft_collection_elapsed_ms", draft_collection_ms)
                 .field("measurement_elapsed_ms", measurement_ms)
                 .field("elapsed_ms", elapsed_ms(build_start)));
    // Marked incomplete when the walk hit a limit or the run was cancelled, even if candidates
    // were found.
    plan.incomplete = discovery.limited || util::is_cancellation_requested(input.cancellation);
    plan.elapsed_ms = elapsed_ms(build_start);
    return plan;
}

// Used when applying rules: builds input without progress callbacks and resolves the assistant's
// home at call time rather than reusing the scan's.
Result<ProjectArtifactPlan, std::string> build_project_artifact_plan_for_execution(
    const std::vector<std::string>& configured_roots, bool deep, std::span<const CompiledProjectArtifactRule> catalog,
    const util::CancellationCheck& cancellation, const CleanupExclusions& exclusions,
    const ProjectArtifactPlanServices& services) {
    ProjectArtifactPlanInput input;
    input.configured_roots = configured_roots;
    input.catalog = catalog;
    input.cancellation = cancellation;
    input.exclusions = exclusions;
    input.codex_home = resolve_codex_worktree_home(services.codex);
    input.deep = deep;
    return build_project_artifact_plan(input, services);
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
