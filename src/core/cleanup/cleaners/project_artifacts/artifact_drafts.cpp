/*
 * Turns matched projects into artifact drafts and then prunes the nested ones.
 * collect_artifact_drafts visits projects in order. For each project it builds a DraftCollector
 * that holds references to the rule, root, exclusions, input and output vector. Relative
 * directories are offered for every project; name searches run only for projects the walk found.
 * order_and_suppress_nested_drafts is meant to run on the collected drafts. It sorts them shallow
 * first and keeps a draft only when neither its path nor any ancestor was already accepted.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_drafts.hpp"

#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_set>

#include "core/cleanup/cleaners/project_artifacts/artifact_candidate.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_match.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "base/text_rules.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

namespace {

// Holds references only and lives within one project's iteration, so it must not outlive that
// project, the input or the drafts vector.
struct DraftCollector {
    const CompiledProjectArtifactRule& rule;
    std::size_t rule_index;
    const fs::path& root;
    const CleanupExclusions& exclusions;
    const ArtifactDraftInput& input;
    const DiscoveryFileSystem& files;
    std::vector<ArtifactDraft>& drafts;

    // Overlaps found by the descendant search log the project root, and relative-directory
    // overlaps log the rule id.
    void log_overlap(const fs::path& artifact, bool descendant) const {
        log::Event event("project_artifact_candidate_skipped");
        if (descendant) {
            event.raw("project_root", bounded_log_value_of_path(root));
        } else {
            event.field("rule_id", rule.id);
        }
        event.raw("path", bounded_log_value_of_path(artifact)).raw("reason", "excludedFolderOverlap");
        SORRELBAY_LOG(log::Level::Debug, kProjectArtifactsLogTarget, event.text());
    }

    // A refused candidate is dropped without a word: it is simply no build output.
    void offer(const fs::path& artifact, bool descendant) {
        // The overlap test comes before the candidate check, so an overlapping path is logged and
        // dropped without the file system checks.
        if (path_overlaps_exclusions(exclusions, artifact)) {
            log_overlap(artifact, descendant);
            return;
        }
        if (auto checked = check_artifact_candidate(root, artifact, files)) {
            drafts.push_back({root, std::move(*checked), rule_index});
        }
    }

    // Root is depth 0, and an entry is listed only while its depth is below max_depth. With
    // max_depth 2, the root and its children are listed, so matches are found at most two levels
    // below the root. With max_depth 0, nothing is listed.
    void search_descendants(const std::string& name, std::uint64_t max_depth) {
        struct Entry {
            fs::path path;
            std::uint64_t depth;
        };
        std::vector<Entry> stack{{root, 0}};
        while (!stack.empty()) {
            Entry entry = std::move(stack.back());
            stack.pop_back();
            // After a cancellation, each remaining entry is popped without being listed, so the
            // stack drains and the search ends.
            if (util::is_cancellation_requested(input.cancellation) || entry.depth >= max_depth ||
                path_is_excluded(exclusions, entry.path)) {
                continue;
            }
            if (input.progress) input.progress(entry.path);
            auto listing = read_directory_listing(entry.path, files);
            if (!listing) continue;
            for (auto& child : listing->child_directories) {
                if (path_is_excluded(exclusions, child)) continue;
                const std::string child_name = file_name_text(child);
                // Names are matched ASCII case-insensitively. A matching directory is offered but
                // not entered. Version control folders and directories bearing any known artifact
                // name are neither offered nor entered.
                if (util::ascii_equals_ignore_case(child_name, name)) {
                    offer(child, true);
                } else if (!name_in_list_ignore_case(child_name, kVersionControlFolderNames) &&
                           !name_in_set_ignore_case(child_name, input.artifact_names)) {
                    stack.push_back({std::move(child), entry.depth + 1});
                }
            }
        }
    }
};

}  // namespace

std::vector<ArtifactDraft> collect_artifact_drafts(std::span<const CompiledProjectArtifactRule> rules,
                                                   const std::vector<ProjectMatch>& projects,
                                                   const ArtifactDraftInput& input, const DiscoveryFileSystem& files) {
    // A static empty set stands in for a null exclusions pointer, meaning nothing is excluded.
    static const CleanupExclusions kNone;
    const CleanupExclusions& exclusions = input.exclusions ? *input.exclusions : kNone;
    std::vector<ArtifactDraft> drafts;
    for (const auto& project : projects) {
        if (util::is_cancellation_requested(input.cancellation)) break;
        // A project whose rule position lies outside the rules span is skipped rather than
        // indexed.
        if (project.rule_position >= rules.size() || path_is_excluded(exclusions, project.path)) continue;
        if (input.progress) input.progress(project.path);
        const auto& rule = rules[project.rule_position];
        DraftCollector collector{rule, project.rule_position, project.path, exclusions, input, files, drafts};
        for (const auto& artifact : rule.artifacts) {
            if (artifact.kind == ProjectArtifactKind::RelativeDirectory) {
                collector.offer(join_relative_marker_path(project.path, artifact.path), false);
            } else if (project.origin == kWalkMatchOrigin) {
                collector.search_descendants(artifact.name, artifact.max_depth);
            }
        }
    }
    return drafts;
}

// Computes depth and comparison key once per draft, so the sort never recomputes them.
std::size_t order_and_suppress_nested_drafts(std::vector<ArtifactDraft>& drafts) {
    struct Keyed {
        std::uint64_t depth;
        std::string key;
        std::size_t rule_index;
        std::size_t position;
    };
    std::vector<Keyed> keys;
    keys.reserve(drafts.size());
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        keys.push_back({normalized_path_depth(drafts[i].artifact_path),
                        platform::platform_path_key(drafts[i].artifact_path), drafts[i].rule_index, i});
    }
    // Depth comes first, so every ancestor is accepted before its descendants are tested. Position
    // is the last tie-breaker, so the order is deterministic. Example: /p/target accepted means
    // /p/target/debug is dropped. The same path under rules 0 and 2 keeps rule 0.
    std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.depth, a.key, a.rule_index, a.position) < std::tie(b.depth, b.key, b.rule_index, b.position);
    });
    std::unordered_set<std::string> accepted_keys;
    std::vector<ArtifactDraft> accepted;
    for (const auto& k : keys) {
        if (path_or_ancestor_in_key_set(drafts[k.position].artifact_path, accepted_keys)) continue;
        accepted_keys.insert(k.key);
        accepted.push_back(std::move(drafts[k.position]));
    }
    // Drafts dropped as nested or duplicate. The input vector is then replaced by the accepted
    // ones in sorted order.
    const std::size_t suppressed = drafts.size() - accepted.size();
    drafts = std::move(accepted);
    return suppressed;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
