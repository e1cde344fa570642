/*
 * Finds project directories by a depth-first walk from the given roots on an explicit stack. Roots
 * are pushed in order and children in reverse, so the last root is walked first, and inside a
 * directory the first listed child is visited first. Each popped directory is checked for
 * cancellation, exclusion and the walk limits. It is then listed through the DiscoveryFileSystem,
 * tested against every rule's match, and its enterable children are pushed one level deeper. At
 * the end, sort_and_dedup_projects puts the matches in a fixed order.
 */
#include "core/cleanup/cleaners/project_artifacts/project_walk.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_name_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_path_filters.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_match.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

namespace {

// The walk's own order of the Windows system folder names.
constexpr std::string_view kWalkWindowsFolderNames[] = {
    "Windows", "Recovery", "ProgramData", "$Recycle.Bin", "Program Files", "Program Files (x86)",
    "System Volume Information"};

// A directory waiting to be visited, with its distance from its root (0 for the roots themselves).
struct StackEntry {
    fs::path path;
    std::uint64_t depth = 0;
};

void log_excluded(const fs::path& path) {
    SORRELBAY_LOG(log::Level::Debug, kProjectArtifactsLogTarget,
                  log::Event("project_artifact_directory_skipped")
                      .raw("path", bounded_log_value_of_path(path))
                      .raw("reason", "excludedFolder")
                      .text());
}

// Version-control folders are always refused, dot folders and Windows system folders only when the
// options ask, and folders named like any rule's artifact directory so build outputs are not
// walked into; the exclusion test runs even after an earlier refusal, so every excluded child is
// logged.
bool enter_child(const fs::path& child, const ProjectWalkOptions& options, const ArtifactNameSet& artifact_names) {
    const std::string name = file_name_text(child);
    bool enter = !name_in_list_ignore_case(name, kVersionControlFolderNames);
    if (enter && options.skip_dot_directories && !name.empty() && name.front() == '.') enter = false;
    if (enter && options.skip_windows_system_directories && name_in_list_ignore_case(name, kWalkWindowsFolderNames)) {
        enter = false;
    }
    if (enter && name_in_set_ignore_case(name, artifact_names)) enter = false;
    if (path_is_excluded(options.exclusions, child)) {
        log_excluded(child);
        enter = false;
    }
    return enter;
}

}  // namespace

ProjectWalkResult walk_project_directories(const std::vector<fs::path>& roots,
                                           std::span<const CompiledProjectArtifactRule> rules,
                                           const ProjectWalkOptions& options, const util::CancellationCheck& cancellation,
                                           const ProjectWalkProgress& progress, const DiscoveryFileSystem& files) {
    // Built once per walk from all rules, for the child filter.
    const ArtifactNameSet artifact_names = collect_artifact_name_set(rules);
    std::vector<StackEntry> stack;
    stack.reserve(roots.size());
    for (const auto& root : roots) stack.push_back({root, 0});

    ProjectWalkResult result;
    std::uint64_t visited = 0;
    while (!stack.empty()) {
        StackEntry entry = std::move(stack.back());
        stack.pop_back();
        // Checked before each directory, so a cancel takes effect within one listing.
        if (cancellation && cancellation()) {
            result.limited = true;
            return result;
        }
        // Children were already filtered by enter_child, so this test matters mainly for the
        // roots.
        if (path_is_excluded(options.exclusions, entry.path)) {
            log_excluded(entry.path);
            continue;
        }
        if (progress) progress(entry.path);
        ++visited;
        // visited grows before the test, so directory number 500001 stops the walk unlisted; the
        // match cap is checked before each listing, so one directory matching several rules can
        // carry the count past it.
        if (visited > kMaxWalkedDirectories || result.matches.size() >= kMaxProjectMatches) {
            sort_and_dedup_projects(result.matches);
            result.limited = true;
            return result;
        }
        auto listing = read_directory_listing(entry.path, files);
        // A directory that cannot be listed is logged at Debug and skipped, together with
        // everything under it.
        if (!listing) {
            SORRELBAY_LOG(log::Level::Debug, kProjectArtifactsLogTarget,
                          log::Event("project_artifact_directory_skipped")
                              .raw("path", bounded_log_value_of_path(entry.path))
                              .raw("error_kind", platform::io_error_kind_name(listing.error().kind()))
                              .text());
            continue;
        }
        // rule_position is the index into rules, which later code uses to find the rule again.
        for (std::size_t position = 0; position < rules.size(); ++position) {
            if (directory_matches_project_rule(entry.path, listing->file_names, rules[position].match,
                                               options.exclusions, files)) {
                result.matches.push_back({entry.path, position, kWalkMatchOrigin});
            }
        }
        // With depth_limit 0 only the roots are tested; with 64, a directory at depth 64 is tested
        // but its children are not pushed.
        if (entry.depth >= options.depth_limit) continue;
        auto& children = listing->child_directories;
        // Reverse order makes the first child the next one popped; child paths are moved out, as
        // the listing is not used again.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (enter_child(*it, options, artifact_names)) stack.push_back({std::move(*it), entry.depth + 1});
        }
    }
    sort_and_dedup_projects(result.matches);
    return result;
}

// Each path's key computed once; the matches reordered by (key, rule position, origin, position)
// and every match dropped that repeats the key and the rule of the one kept before.
void sort_and_dedup_projects(std::vector<ProjectMatch>& matches) {
    // Sorting these small records instead of the matches computes each path key once, and position
    // makes the order total, so the unstable std::sort gives the same result every run.
    struct Keyed {
        std::string key;
        std::size_t rule_position;
        std::uint8_t origin;
        std::size_t position;
    };
    if (matches.size() < 2) return;
    std::vector<Keyed> keys;
    keys.reserve(matches.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
        keys.push_back({platform::platform_path_key(matches[i].path), matches[i].rule_position, matches[i].origin, i});
    }
    std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.key, a.rule_position, a.origin, a.position) <
               std::tie(b.key, b.rule_position, b.origin, b.position);
    });
    std::vector<ProjectMatch> merged;
    merged.reserve(matches.size());
    const Keyed* previous = nullptr;
    for (const auto& k : keys) {
        // A match is dropped only when both key and rule equal those of the kept one; because
        // origin sorts ascending, the walk's origin 1 stays ahead of the index's origin 2.
        if (previous && previous->key == k.key && previous->rule_position == k.rule_position) continue;
        // Each original position appears once in keys, so every match is moved at most once.
        merged.push_back(std::move(matches[k.position]));
        previous = &k;
    }
    matches = std::move(merged);
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
