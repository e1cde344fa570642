/*
 * Re-checks project roots remembered in the index without walking the tree.
 * collect_cached_projects narrows the stored roots to eligible ones, orders them newest first and
 * caps them at kMaxCheckedIndexRoots. It then tests each remaining root against every rule through
 * cached_root_matches_rule. A root passes when a marker file is reached from it without a link,
 * every relative_paths_all entry exists, and one relative_paths_any entry exists if any are
 * listed, all outside the exclusions. Every read goes through the one DiscoveryFileSystem passed
 * in, so tests can supply their own.
 */
#include "core/cleanup/cleaners/project_artifacts/cached_projects.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_match.hpp"
#include "core/shared/path_guard.hpp"
#include "base/logger.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

namespace {

// An entry with any of these attribute bits set is a directory or a refused entry, so a marker
// name pointing at it does not count as a marker file.
constexpr std::uint32_t kNotAMarkerFile = platform::kAttributeDirectory | platform::kRefusedEntryAttributes;

bool marker_file_present(const fs::path& root, const std::string& name, const CleanupExclusions& exclusions,
                         const DiscoveryFileSystem& files) {
    const fs::path marker = join_relative_marker_path(root, name);
    if (path_is_excluded(exclusions, marker)) return false;
    auto facts = files.entry_facts(marker);
    // A failed read, a special entry or a refused attribute means no marker, so the link check
    // below runs only for entries that pass these tests.
    if (!facts || facts->type == platform::EntryType::Special || (facts->attributes & kNotAMarkerFile) != 0) return false;
    // The marker must be reached from the root without passing a link; the guard's result is
    // reduced to a bool, so the reason it failed is dropped.
    return static_cast<bool>(ensure_path_in_root_has_no_links(marker, root, files.guard()));
}

bool relative_path_usable(const fs::path& root, const std::string& relative, const CleanupExclusions& exclusions,
                          const DiscoveryFileSystem& files) {
    // An excluded relative path counts as absent even when it exists on disk.
    if (path_is_excluded(exclusions, join_relative_marker_path(root, relative))) return false;
    return relative_marker_exists(root, relative, files);
}

}  // namespace

bool cached_root_matches_rule(const fs::path& root, const ProjectMatchSource& match,
                              const CleanupExclusions& exclusions, const DiscoveryFileSystem& files) {
    const bool marker = std::any_of(match.file_names_any.begin(), match.file_names_any.end(),
                                    [&](const std::string& name) {
                                        return marker_file_present(root, name, exclusions, files);
                                    });
    // Without a marker file no relative path is read at all.
    if (!marker) return false;
    for (const auto& relative : match.relative_paths_all) {
        if (!relative_path_usable(root, relative, exclusions, files)) return false;
    }
    // An empty any-list sets no condition; std::any_of over an empty range would give false and
    // reject every root.
    if (match.relative_paths_any.empty()) return true;
    return std::any_of(match.relative_paths_any.begin(), match.relative_paths_any.end(),
                       [&](const std::string& relative) { return relative_path_usable(root, relative, exclusions, files); });
}

std::vector<ProjectMatch> collect_cached_projects(std::span<const CompiledProjectArtifactRule> rules,
                                                  const CachedProjectsInput& input, const DiscoveryFileSystem& files) {
    // A null exclusions pointer means nothing is excluded; the static empty set lets the rest hold
    // a reference in both cases.
    static const CleanupExclusions kNone;
    const CleanupExclusions& exclusions = input.exclusions ? *input.exclusions : kNone;
    // Taken before filtering, so the log shows how many stored roots came in, not how many were
    // eligible.
    const std::uint64_t indexed_count = input.index_roots.size();
    auto eligible = collect_eligible_project_roots(input.index_roots, exclusions, input.scan_scopes,
                                                   input.artifact_names, files);
    // Newest first; equal times in component order.
    std::stable_sort(eligible.begin(), eligible.end(), [](const ProjectRootCandidate& a, const ProjectRootCandidate& b) {
        if (a.modified_unix_ms != b.modified_unix_ms) return a.modified_unix_ms > b.modified_unix_ms;
        return a.path < b.path;
    });
    // Truncating after the sort keeps the most recently modified roots; for example, 500 eligible
    // roots leave 192 to check.
    if (eligible.size() > kMaxCheckedIndexRoots) eligible.resize(kMaxCheckedIndexRoots);

    std::unordered_set<std::string> checked;
    std::vector<ProjectMatch> matches;
    for (const auto& candidate : eligible) {
        // Cancellation ends the loop early, but the matches found so far are still logged and
        // returned.
        if (util::is_cancellation_requested(input.cancellation)) break;
        if (input.progress) input.progress(candidate.path);
        // Roots with the same platform path key are tested once; the progress callback has already
        // fired, so it is called for the repeat too.
        if (!checked.insert(platform::platform_path_key(candidate.path)).second) continue;
        for (std::size_t position = 0; position < rules.size(); ++position) {
            if (cached_root_matches_rule(candidate.path, rules[position].match, exclusions, files)) {
                // One root can match several rules, and each match records the rule's index in
                // `rules`.
                matches.push_back({candidate.path, position, kIndexMatchOrigin});
            }
        }
    }
    SORRELBAY_LOG(log::Level::Info, kProjectArtifactsLogTarget,
                  log::Event("project_artifact_cached_projects_checked")
                      .field("indexed_count", indexed_count)
                      .field("checked_count", static_cast<std::uint64_t>(checked.size()))
                      .field("match_count", static_cast<std::uint64_t>(matches.size()))
                      .text());
    return matches;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
