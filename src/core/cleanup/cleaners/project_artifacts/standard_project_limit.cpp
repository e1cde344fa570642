/*
 * Cuts a match list down to the matches of the `limit` project roots with the newest last write,
 * while never losing matches inside the given checkouts. Checkout matches are copied aside first.
 * Every match is then grouped by its path key, with that key's last-write time read once. Only
 * when the group count exceeds the limit are the groups ordered, the newest kept and the cut
 * logged. The checkout matches are then added back and the list is re-sorted and de-duplicated.
 */
#include "core/cleanup/cleaners/project_artifacts/standard_project_limit.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>

#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"
#include "base/logger.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

void limit_standard_projects(std::vector<ProjectMatch>& matches, std::span<const fs::path> checkouts,
                             const DiscoveryFileSystem& files, std::size_t limit) {
    // Copied rather than moved, because retained later takes the matches by move.
    std::vector<ProjectMatch> in_checkouts;
    for (const auto& match : matches) {
        const bool inside = std::any_of(checkouts.begin(), checkouts.end(), [&](const fs::path& checkout) {
            return platform::platform_path_is_within(match.path, checkout);
        });
        if (inside) in_checkouts.push_back(match);
    }

    // Keyed by the root's comparison key, with the root's last write: the matches of one group
    // share one directory, read once.
    std::map<std::string, std::uint64_t> groups;
    std::vector<std::string> match_keys;
    match_keys.reserve(matches.size());
    for (const auto& match : matches) {
        match_keys.push_back(platform::platform_path_key(match.path));
        // Only the first match of a key reads the time, so a directory matching several rules is
        // read once.
        if (!groups.contains(match_keys.back())) {
            groups.emplace(match_keys.back(), link_modified_unix_ms(match.path, files));
        }
    }
    // Returns with matches untouched, their order included.
    if (groups.size() <= limit) return;

    std::vector<std::pair<std::uint64_t, const std::string*>> ordered;
    ordered.reserve(groups.size());
    for (const auto& [key, modified] : groups) ordered.emplace_back(modified, &key);
    // Newest first; the map already gave ascending keys, which the stable sort keeps for ties.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::unordered_set<std::string> kept;
    // groups.size() is above limit here, so ordered has at least limit+1 entries; with limit 1 and
    // groups "a" and "b" of equal time, "a" stays.
    for (std::size_t i = 0; i < limit; ++i) kept.insert(*ordered[i].second);

    std::vector<ProjectMatch> retained;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (kept.contains(match_keys[i])) retained.push_back(std::move(matches[i]));
    }
    SORRELBAY_LOG(log::Level::Info, kProjectArtifactsLogTarget,
                  log::Event("project_artifact_standard_projects_limited")
                      .field("discovered_root_count", static_cast<std::uint64_t>(groups.size()))
                      .field("retained_root_count", static_cast<std::uint64_t>(kept.size()))
                      .field("retained_match_count", static_cast<std::uint64_t>(retained.size()))
                      .text());
    matches = std::move(retained);
    matches.insert(matches.end(), std::make_move_iterator(in_checkouts.begin()),
                   std::make_move_iterator(in_checkouts.end()));
    // A checkout match may already be among the retained ones; the dedup keeps one per directory
    // and rule.
    sort_and_dedup_projects(matches);
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
