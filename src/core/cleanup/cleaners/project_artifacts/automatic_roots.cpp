/*
 * Gathers project roots when they are discovered automatically. discover_automatic_project_roots
 * reads the user folders and, depending on the mode, runs the home scan, the volume scan, or both.
 * It then normalises both lists, drops excluded paths, caps the total and logs the counts. Both
 * scans pass candidate directories to scan_project_markers_in_scope. A completed scan gives
 * accepted roots as exact roots and fallback roots as recursive roots. An unavailable scan sends
 * the candidates themselves to the recursive list. Cancellation keeps only what earlier scans
 * already gathered.
 */
#include "core/cleanup/cleaners/project_artifacts/automatic_roots.hpp"

#include <algorithm>

#include "core/cleanup/cleaners/project_artifacts/discovery_name_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_path_filters.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/marker_scan.hpp"
#include "core/cleanup/cleaners/project_artifacts/root_normalisation.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

namespace {

// Moves the paths out of the list being merged rather than copying them.
void append(std::vector<fs::path>& out, std::vector<fs::path>&& more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

DiscoveredRootLists discover_home_project_roots(const fs::path& home, const std::vector<fs::path>& excluded_folders,
                                                std::span<const CompiledProjectArtifactRule> rules,
                                                const ProjectDiscoveryContext& context,
                                                const DiscoveryPlatform& services) {
    // With no home child left after filtering, no marker scan is started.
    auto children = filter_project_candidate_paths(list_real_subdirectories(home, services.files), excluded_folders);
    if (children.empty()) return {};
    auto outcome = scan_project_markers_in_scope(home, children, collect_marker_search_names(rules), context, services);
    // An unavailable scan makes every filtered child a recursive root. A cancelled scan gives
    // nothing, even if the scan had gathered some roots.
    switch (outcome.kind) {
        case MarkerScanOutcome::Kind::completed:
            return {std::move(outcome.accepted), std::move(outcome.fallback_roots)};
        case MarkerScanOutcome::Kind::unavailable:
            return {{}, std::move(children)};
        case MarkerScanOutcome::Kind::cancelled:
            break;
    }
    return {};
}

DiscoveredRootLists discover_volume_project_roots(const fs::path& home, const fs::path& system_drive_root,
                                                  const std::vector<fs::path>& volume_roots,
                                                  std::span<const CompiledProjectArtifactRule> rules,
                                                  const ProjectDiscoveryContext& context,
                                                  const DiscoveryPlatform& services) {
    // The candidates start as the home folder's children outside the system names. The system
    // drive adds its unskipped root children, and every other volume adds its own root.
    auto candidates = retain_project_dirs_outside_system_names(list_real_subdirectories(home, services.files));
    for (const auto& volume : volume_roots) {
        if (platform::platform_paths_equivalent(volume, system_drive_root)) {
            retain_unskipped_directories(candidates, list_real_subdirectories(system_drive_root, services.files));
        } else {
            candidates.push_back(volume);
        }
    }
    // Computed once and passed to every system-drive group.
    const auto other_volumes = collect_other_project_roots(volume_roots, system_drive_root);

    const auto names = collect_marker_search_names(rules);
    DiscoveredRootLists found;
    for (const auto& volume : volume_roots) {
        // Cancellation is checked before each volume, and a cancelled scan also stops the loop.
        // Volumes already scanned keep their results.
        if (context.cancelled()) break;
        const bool system = platform::platform_paths_equivalent(volume, system_drive_root);
        // Each volume takes its own group from the shared candidate list. The system drive uses
        // the marker collection with the other volumes; every other volume keeps the candidates
        // lying within it.
        auto group = system ? collect_projects_from_markers(candidates, other_volumes)
                            : collect_projects_within_roots(candidates, volume);
        if (group.empty()) continue;
        auto outcome = scan_project_markers_in_scope(volume, group, names, context, services);
        if (outcome.kind == MarkerScanOutcome::Kind::cancelled) break;
        // As with the home scan, an unavailable scan turns the whole group into recursive roots.
        if (outcome.kind == MarkerScanOutcome::Kind::unavailable) {
            append(found.second, std::move(group));
            continue;
        }
        append(found.first, std::move(outcome.accepted));
        append(found.second, std::move(outcome.fallback_roots));
    }
    return found;
}

// Worked cap of 10. With 4 exact and 9 recursive roots, the total is 13, so the 4 exact roots stay
// and the recursive list shrinks to min(9, 6) = 6. With 12 exact roots, exact shrinks to 10 and
// recursive to 0.
std::size_t cap_automatic_project_roots(AutomaticProjectRoots& roots, std::size_t cap) {
    const std::size_t total = roots.exact_roots.size() + roots.recursive_roots.size();
    if (total <= cap) return total;
    // Shrinking the exact roots first keeps cap minus the exact count from going below zero in the
    // next line.
    if (roots.exact_roots.size() > cap) roots.exact_roots.resize(cap);
    roots.recursive_roots.resize(std::min(roots.recursive_roots.size(), cap - roots.exact_roots.size()));
    return total;
}

Result<AutomaticProjectRoots, std::string> discover_automatic_project_roots(
    std::span<const CompiledProjectArtifactRule> rules, ProjectRootMode mode, const std::vector<fs::path>& selected_roots,
    const ProjectDiscoveryContext& context, const DiscoveryPlatform& services) {
    if (mode == ProjectRootMode::explicit_) {
        return Unexpected(std::string("explicit project roots are not discovered automatically"));
    }
    auto folders = services.user_folders();
    if (!folders) return Unexpected(folders.error().text());

    // The temporary and app-data folders are excluded from the home scan only; the volume scan
    // does not receive them.
    std::vector<fs::path> standard_exclusions{folders->temp};
    standard_exclusions.insert(standard_exclusions.end(), folders->app_data_roots.begin(), folders->app_data_roots.end());

    DiscoveredRootLists raw;
    std::uint64_t volume_count = 0;
    if (mode == ProjectRootMode::standard) {
        raw = discover_home_project_roots(folders->profile, standard_exclusions, rules, context, services);
    } else if (mode == ProjectRootMode::deep) {
        std::vector<platform::VolumeInfo> volumes;
        // A failed volume listing is logged, and the scan goes on with no volumes. The volume scan
        // then finds nothing, because its loop runs over the empty list.
        if (auto listed = services.list_volumes()) {
            volumes = std::move(*listed);
        } else {
            SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                          log::Event("project_artifact_volume_discovery_failed")
                              .raw("error", bounded_log_value_of_error(listed.error().text()))
                              .text());
        }
        // The volume count logged is the number of entries kept, not the number listed.
        const auto kept = collect_automatic_root_entries(std::move(volumes));
        volume_count = kept.size();
        raw = discover_volume_project_roots(folders->profile, services.system_drive_root(), kept, rules, context,
                                            services);
    } else {
        // The remaining mode runs both scans and reads the selected roots. Home results come
        // first, then volume results.
        raw = discover_home_project_roots(folders->profile, standard_exclusions, rules, context, services);
        auto volumes = discover_volume_project_roots(folders->profile, services.system_drive_root(), selected_roots,
                                                     rules, context, services);
        append(raw.first, std::move(volumes.first));
        append(raw.second, std::move(volumes.second));
        volume_count = selected_roots.size();
    }

    AutomaticProjectRoots roots;
    // Both lists are normalised under their own labels, then filtered by the request's exclusions
    // before the cap, so excluded paths never count toward it.
    roots.exact_roots = retain_project_paths_outside_exclusions(
        normalize_discovery_roots(raw.first, kAutomaticExactRootsLabel, false, services.files), context.exclusions);
    roots.recursive_roots = retain_project_paths_outside_exclusions(
        normalize_discovery_roots(raw.second, kAutomaticFallbackRootsLabel, true, services.files), context.exclusions);

    // The returned total is taken before the cap, so the warning fires only when roots were
    // actually dropped.
    const std::size_t total = cap_automatic_project_roots(roots);
    if (total > kMaxAutomaticProjectRoots) {
        SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                      log::Event("project_artifact_automatic_roots_truncated")
                          .field("discovered_count", static_cast<std::uint64_t>(total))
                          .field("retained_count", static_cast<std::uint64_t>(kMaxAutomaticProjectRoots))
                          .text());
    }
    SORRELBAY_LOG(log::Level::Info, kProjectArtifactsLogTarget,
                  log::Event("project_artifact_roots_discovered")
                      .raw("mode", project_root_mode_name(mode))
                      .field("exact_root_count", static_cast<std::uint64_t>(roots.exact_roots.size()))
                      .field("recursive_root_count", static_cast<std::uint64_t>(roots.recursive_roots.size()))
                      .field("volume_count", volume_count)
                      .text());
    return roots;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
