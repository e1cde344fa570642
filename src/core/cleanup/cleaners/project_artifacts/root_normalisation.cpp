/*
 * Cleans a list of discovery roots. Each root's entry facts must be readable and describe a plain
 * directory, and the path is resolved to a link-free canonical form. A root whose platform key was
 * already seen is dropped, so the first spelling wins. The survivors are ordered shallow first
 * and, when prune is set, any root lying inside an earlier kept root is dropped.
 */
#include "core/cleanup/cleaners/project_artifacts/root_normalisation.hpp"

#include <string>
#include <unordered_set>

#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_path_filters.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

namespace {

log::Event skipped_event(std::string_view label, const fs::path& root, std::string_view reason) {
    log::Event event("project_artifact_root_skipped");
    event.raw("source", label).raw("path", bounded_log_value_of_path(root)).raw("reason", reason);
    return event;
}

}  // namespace

// Same as the four-argument form, run on the system file system.
std::vector<fs::path> normalize_discovery_roots(const std::vector<fs::path>& roots, std::string_view label,
                                                bool prune) {
    return normalize_discovery_roots(roots, label, prune, system_discovery_file_system());
}

std::vector<fs::path> normalize_discovery_roots(const std::vector<fs::path>& roots, std::string_view label, bool prune,
                                                const DiscoveryFileSystem& files) {
    std::vector<fs::path> kept;
    std::unordered_set<std::string> seen;
    for (const auto& root : roots) {
        auto facts = files.entry_facts(root);
        if (!facts) {
            // Automatic roots may vanish, so only configured roots log a metadata failure.
            if (label == kConfiguredRootsLabel) {
                SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                              skipped_event(label, root, "metadata")
                                  .raw("error_kind", platform::io_error_kind_name(facts.error().kind()))
                                  .text());
            }
            continue;
        }
        if (!platform::is_plain_directory(*facts)) {
            SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                          skipped_event(label, root, "notDirectoryOrLink").text());
            continue;
        }
        auto canonical = resolve_link_free_root(root, files.guard());
        if (!canonical) {
            SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                          skipped_event(label, root, "canonicalize")
                              .raw("error", bounded_log_value_of_error(canonical.error().text()))
                              .text());
            continue;
        }
        // Keyed after canonicalization, so two spellings of one directory count once.
        if (!seen.insert(platform::platform_path_key(*canonical)).second) continue;
        kept.push_back(std::move(*canonical));
    }
    // Sorting matters only with two or more roots.
    if (kept.size() >= 2) sort_roots_shallow_first(kept);
    if (!prune) return kept;

    std::vector<fs::path> pruned;
    std::unordered_set<std::string> kept_keys;
    // Relies on ancestors coming before descendants: with "a" and "a/b" kept, "a" is kept first,
    // and "a/b" then finds it as an ancestor and is dropped.
    for (auto& root : kept) {
        if (path_or_ancestor_in_key_set(root, kept_keys)) continue;
        kept_keys.insert(platform::platform_path_key(root));
        pruned.push_back(std::move(root));
    }
    return pruned;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
