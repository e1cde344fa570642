/*
 * Runs the platform's fast marker search over each root of one scope and turns the reported marker
 * files into accepted project directories. For each root, exclusion checks first decide whether it
 * is skipped or handed back as a fallback root. Otherwise a search request is built from the
 * rule-derived names, and its marker callback feeds accept_marker_parent_directory, which appends
 * to the outcome. The search result then marks the root as covered, fallback, skipped or
 * cancelled.
 */
#include "core/cleanup/cleaners/project_artifacts/marker_scan.hpp"

#include <chrono>
#include <set>

#include "core/cleanup/cleaners/project_artifacts/discovery_name_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::ProjectMarkerError;

namespace {

std::uint64_t elapsed_ms(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A marker must not be a directory or carry any refused attribute; any bit of this mask rejects
// it.
constexpr std::uint32_t kNotAMarkerFile = platform::kAttributeDirectory | platform::kRefusedEntryAttributes;

void log_info(const log::Event& event) { SORRELBAY_LOG(log::Level::Info, kProjectArtifactsLogTarget, event.text()); }

void log_warn(const log::Event& event) { SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget, event.text()); }

log::Event root_event(std::string_view name, const fs::path& root) {
    log::Event event(name);
    event.raw("scope", bounded_log_value_of_path(root));
    return event;
}

}  // namespace

void accept_marker_parent_directory(const fs::path& marker, const std::vector<fs::path>& roots,
                                    const ArtifactNameSet& artifact_names, const ProjectDiscoveryContext& context,
                                    const DiscoveryFileSystem& files, std::vector<fs::path>& accepted) {
    // Progress is reported before any check, so every marker the search hands over is reported,
    // whether accepted or not.
    context.report_path(platform::platform_display_path(marker));
    auto facts = files.entry_facts(marker);
    // Unreadable entries, special entries and masked entries are dropped silently.
    if (!facts || facts->type == platform::EntryType::Special || (facts->attributes & kNotAMarkerFile) != 0) return;
    fs::path parent = marker.parent_path();
    if (parent.empty() || !is_real_directory(parent, files)) return;
    // The first root in list order that contains the parent is the base for the depth, the same
    // root is_scannable_below_roots uses.
    const auto root = std::find_if(roots.begin(), roots.end(),
                                   [&](const fs::path& r) { return platform::platform_path_is_within(parent, r); });
    if (root == roots.end()) return;
    const auto relative = platform::platform_relative_path(parent, *root);
    if (!relative) return;
    std::uint64_t depth = 0;
    // Depth counts the non-empty components. Parent /home/u/src/app under root /home/u gives src
    // and app, depth 2. Depth 64 is accepted; 65 is not.
    for (const auto& component : *relative) {
        if (!component.empty()) ++depth;
    }
    if (depth > kMarkerSearchDepthLimit) return;
    if (!is_scannable_below_roots(parent, roots, artifact_names)) return;
    accepted.push_back(std::move(parent));
}

MarkerSearchNames collect_marker_search_names(std::span<const CompiledProjectArtifactRule> rules) {
    return {collect_marker_file_names(rules), collect_marker_file_suffixes(rules),
            collect_marker_search_skip_names(collect_artifact_final_name_set(rules)), collect_artifact_name_set(rules)};
}

MarkerScanOutcome scan_project_markers_in_scope(const fs::path& scope, const std::vector<fs::path>& roots,
                                                const MarkerSearchNames& names, const ProjectDiscoveryContext& context,
                                                const DiscoveryPlatform& services) {
    MarkerScanOutcome outcome;
    std::uint64_t candidate_total = 0;
    std::uint64_t fallback_count = 0;
    std::set<std::string> strategies;
    // Returns a fresh outcome, so on cancellation all roots accepted or fallen back so far are
    // discarded.
    const auto cancelled = [] {
        MarkerScanOutcome out;
        out.kind = MarkerScanOutcome::Kind::cancelled;
        return out;
    };
    // The count is kept apart from fallback_roots and saturates, for the unavailable test against
    // roots.size().
    const auto fall_back = [&](const fs::path& root) {
        util::saturating_accumulate(fallback_count, 1);
        outcome.fallback_roots.push_back(root);
    };

    for (const auto& root : roots) {
        // Checked before each root; the search itself also receives the cancellation.
        if (context.cancelled()) return cancelled();
        // An excluded root counts neither as covered nor as fallback, which matters for the
        // unavailable test.
        if (path_is_excluded(context.exclusions, root)) {
            log_info(root_event("project_marker_scan_root_skipped", root).raw("reason", "excludedFolder"));
            continue;
        }
        // A root with an exclusion strictly inside it is not searched here; it goes to the walk as
        // a fallback root.
        if (path_contains_exclusion(context.exclusions, root)) {
            fall_back(root);
            log_info(root_event("project_marker_scan_root_fallback", root).raw("reason", "excludedDescendant"));
            continue;
        }

        const auto start = Clock::now();
        platform::ProjectMarkerSearch search;
        search.root = root;
        search.marker_names = names.marker_names;
        search.marker_suffixes = names.marker_suffixes;
        search.skipped_directory_names = names.skip_names;
        search.max_depth = kMarkerSearchDepthLimit;
        search.cancellation = context.cancellation;
        // Both callbacks capture locals by reference, so they must not run after this iteration's
        // search returns.
        search.on_directory = [&](const platform::ProjectMarkerDirectoryVisit& visit) {
            context.report_path(platform::platform_display_path(visit.path));
        };
        // The callback always returns success, so marker handling never stops the search.
        search.on_marker = [&](const fs::path& marker) -> Result<void, std::string> {
            accept_marker_parent_directory(marker, roots, names.artifact_names, context, services.files,
                                           outcome.accepted);
            return {};
        };
        auto result = services.find_project_markers(search);

        // Success with an empty strategy name means the fast search did not cover the root, so the
        // root falls back.
        if (result && !result->strategy.empty()) {
            util::saturating_accumulate(candidate_total, result->marker_count);
            strategies.insert(result->strategy);
            context.report_root(root, result->file_count);
            log_info(root_event("project_marker_fast_scan_root_completed", root)
                         .raw("strategy", bounded_log_value_of_str(result->strategy))
                         .field("candidate_count", result->marker_count)
                         .field("file_count", result->file_count)
                         .field("directory_count", result->directory_count)
                         .field("elapsed_ms", elapsed_ms(start)));
        } else if (result) {
            fall_back(root);
            log_info(root_event("project_marker_fast_scan_root_unavailable", root).field("elapsed_ms", elapsed_ms(start)));
        } else if (result.error().kind == ProjectMarkerError::Kind::Cancelled) {
            return cancelled();
        } else if (result.error().kind == ProjectMarkerError::Kind::Unavailable) {
            log_warn(root_event("project_marker_fast_scan_root_skipped", root)
                         .field("elapsed_ms", elapsed_ms(start))
                         .raw("reason", "unavailable")
                         .raw("error", bounded_log_value_of_error(result.error().message)));
        } else {
            fall_back(root);
            log_warn(root_event("project_marker_fast_scan_root_failed", root)
                         .field("elapsed_ms", elapsed_ms(start))
                         .raw("error", bounded_log_value_of_error(result.error().message)));
        }
    }

    // With three roots, one excluded and two falling back, fallback_count is 2, not 3, so the
    // scope completes with two fallback roots. An empty root list gives 0 == 0 and reports
    // unavailable, and the unavailable outcome carries no fallback roots.
    if (strategies.empty() && fallback_count == roots.size()) {
        log_info(root_event("project_marker_fast_scan_unavailable", scope).field("fallback_root_count", fallback_count));
        MarkerScanOutcome out;
        out.kind = MarkerScanOutcome::Kind::unavailable;
        return out;
    }
    // The accepted count can include repeats: a directory with several markers is appended once
    // per marker.
    log::Event done("project_marker_fast_scan_completed");
    done.field("strategy_count", static_cast<std::uint64_t>(strategies.size()))
        .raw("scope", bounded_log_value_of_path(scope))
        .field("candidate_count", candidate_total)
        .field("accepted_or_fallback_root_count", static_cast<std::uint64_t>(outcome.accepted.size()))
        .field("fallback_root_count", fallback_count);
    log_info(done);
    outcome.kind = MarkerScanOutcome::Kind::completed;
    return outcome;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
