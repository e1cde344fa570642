/*
 * Works out which toolchain channels projects pin, so that those channels stay protected. Roots
 * come from an optional index loader and from the configured list; they are sorted and exact
 * duplicates are dropped. Each absolute root is walked upward, reading each directory's toolchain
 * pin, until the nearest pinned directory is found or the top is reached. One map caches every
 * directory's pin for all roots, so shared ancestors are read once. A failed index load, a
 * relative root, an unreadable pin or an over-long walk makes the whole call return
 * ProjectContextUnavailable instead of a partial set.
 */
#include <algorithm>
#include <chrono>
#include <map>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The bytes go in as a u8string, so the filesystem library reads the text as UTF-8 and not in the
// native narrow encoding.
fs::path path_of_text(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The root without a trailing separator, so that it and its parent are not read as two places.
fs::path without_trailing_separator(fs::path root) {
    while (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
    return root;
}

}  // namespace

Result<std::set<std::string>, ProjectContextUnavailable> resolve_project_toolchain_channels(
    const std::vector<std::string>& configured_roots, const ProjectRootIndexLoad& load_project_root_index) {
    // Steady clock, so the elapsed time in the final log cannot go backwards when the wall clock
    // changes.
    const auto start = Clock::now();
    std::vector<fs::path> roots;
    // Without a loader only the configured roots are used; with one, its roots come first.
    if (load_project_root_index) {
        auto indexed = load_project_root_index();
        if (!indexed) {
            SORRELBAY_LOG(log::Level::Warn, kLogTarget,
                          log::Event("rust_toolchain_project_index_load_failed")
                              .raw("error", bounded_log_value_of_error(indexed.error()))
                              .text());
            // A failed index load fails the whole call rather than falling back to the configured
            // roots alone.
            return Unexpected(ProjectContextUnavailable{});
        }
        roots = std::move(*indexed);
    }
    for (const auto& text : configured_roots) roots.push_back(path_of_text(text));
    // Path order compares component by component.
    std::stable_sort(roots.begin(), roots.end(), [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
    // Only equal paths merge, so "/a" and "/a/" both stay; their walks meet at the same normalized
    // directory, and the cache in inspected keeps the second walk from reading it again.
    roots.erase(std::unique(roots.begin(), roots.end(), [](const fs::path& a, const fs::path& b) { return a == b; }),
                roots.end());

    // Caches pinned and unpinned results alike, keyed by normalized directory, across all roots.
    std::map<fs::path, ToolchainPin> inspected;
    std::set<std::string> channels;
    for (const auto& root : roots) {
        // Only a full path is walked: a relative one would be read against the current directory.
        if (!root.is_absolute()) return Unexpected(ProjectContextUnavailable{});
        // The root itself is checked before any of its ancestors.
        fs::path current = without_trailing_separator(root);
        std::size_t count = 0;
        for (;;) {
            // count holds how many unpinned directories this root has passed. The check comes
            // before the read, so a walk that reaches the limit fails even if only the top
            // directory is left.
            if (count >= kProjectAncestorLimit) {
                SORRELBAY_LOG(log::Level::Warn, kLogTarget,
                              log::Event("rust_toolchain_project_ancestor_limit_reached")
                                  .field("max_ancestors", std::uint64_t{kProjectAncestorLimit})
                                  .text());
                return Unexpected(ProjectContextUnavailable{});
            }
            auto found = inspected.find(current);
            if (found == inspected.end()) {
                ToolchainPin pin = read_project_toolchain_pin(current);
                // One unreadable pin voids the whole result, because a missed pin could leave an
                // in-use channel unprotected.
                if (pin.kind == ToolchainPinKind::unreadable) return Unexpected(ProjectContextUnavailable{});
                found = inspected.emplace(current, std::move(pin)).first;
            }
            if (found->second.kind == ToolchainPinKind::pinned) {
                // The nearest toolchain file wins.
                channels.insert(found->second.channel);
                break;
            }
            ++count;
            // A top directory such as "/" has no relative path, so the walk ends after checking
            // it.
            if (!current.has_relative_path()) break;
            fs::path parent = current.parent_path();
            // Guards against a parent_path that returns the same path, which would otherwise loop
            // until the limit fails the call.
            if (parent == current) break;
            current = std::move(parent);
        }
    }

    // inspected_directory_count counts distinct directories read over all roots, which can be
    // fewer than the sum of the walks.
    SORRELBAY_LOG(log::Level::Debug, kLogTarget,
                  log::Event("rust_toolchain_project_configs_resolved")
                      .field("root_count", std::uint64_t{roots.size()})
                      .field("inspected_directory_count", std::uint64_t{inspected.size()})
                      .field("protected_channel_count", std::uint64_t{channels.size()})
                      .text());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    SORRELBAY_LOG(log::Level::Info, kLogTarget,
                  log::Event("rust_toolchain_project_context_loaded")
                      .field("root_count", std::uint64_t{roots.size()})
                      .field("protected_channel_count", std::uint64_t{channels.size()})
                      .field("elapsed_ms", static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed))
                      .text());
    // Empty when no root has a pinned ancestor, and also when there are no roots at all.
    return channels;
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
