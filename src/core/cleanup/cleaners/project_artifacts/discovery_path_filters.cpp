/*
 * Name and path filters for project discovery. They look up names in lists and sets ignoring ASCII
 * case, and test whether a path lies below an allowed root without passing a hidden, system or
 * artifact directory. Others count path depth, check whether a path or an ancestor is in a key
 * set, and list a directory's real subdirectories. The listing reads through a
 * DiscoveryFileSystem, so the same rules hold over a test file system.
 */
#include "core/cleanup/cleaners/project_artifacts/discovery_path_filters.hpp"

#include <algorithm>

#include "base/path_text.hpp"
#include "base/text_rules.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

bool name_in_list_ignore_case(std::string_view name, std::span<const std::string_view> names) noexcept {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view listed) { return util::ascii_equals_ignore_case(name, listed); });
}

bool name_in_list_ignore_case(std::string_view name, std::span<const std::string> names) noexcept {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& listed) { return util::ascii_equals_ignore_case(name, listed); });
}

// Each entry is compared in turn, so case is ignored whatever the set's own lookup does.
bool name_in_set_ignore_case(std::string_view name, const ArtifactNameSet& names) noexcept {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& listed) { return util::ascii_equals_ignore_case(name, listed); });
}

bool is_scannable_below_roots(const fs::path& path, std::span<const fs::path> roots, const ArtifactNameSet& names) {
    const auto root = std::find_if(roots.begin(), roots.end(),
                                   [&](const fs::path& r) { return platform::platform_path_is_within(path, r); });
    if (root == roots.end()) return false;
    const auto relative = platform::platform_relative_path(path, *root);
    // A path whose relative form cannot be computed is treated as not scannable.
    if (!relative) return false;
    for (const auto& component : *relative) {
        const std::string text = util::path_text_lossy(component);
        // Empty components, as from a trailing separator, are skipped.
        if (text.empty()) continue;
        // Any hidden component below the root rules the path out; for example, root/.cache/app
        // gives false, and so does root/proj/node_modules/x when "node_modules" is in the set.
        if (text.front() == '.') return false;
        if (name_in_list_ignore_case(text, kWindowsSystemFolderNames)) return false;
        if (name_in_set_ignore_case(text, names)) return false;
    }
    return true;
}

bool file_name_in_list_ignore_case(const fs::path& path, std::span<const std::string_view> names) {
    return name_in_list_ignore_case(file_name_text(path), names);
}

std::uint64_t normalized_path_depth(const fs::path& path) {
    std::uint64_t depth = 0;
    for (const auto& component : platform::platform_display_form(path)) {
        // Only non-empty components of the display form add to the depth.
        if (!component.empty()) ++depth;
    }
    return depth;
}

bool path_or_ancestor_in_key_set(const fs::path& path, const std::unordered_set<std::string>& keys) {
    // With no keys, no ancestor list is built.
    if (keys.empty()) return false;
    for (const auto& ancestor : collect_path_ancestors(path)) {
        if (keys.contains(platform::platform_path_key(ancestor))) return true;
    }
    return false;
}

std::vector<fs::path> list_real_subdirectories(const fs::path& directory) {
    return list_real_subdirectories(directory, system_discovery_file_system());
}

std::vector<fs::path> list_real_subdirectories(const fs::path& directory, const DiscoveryFileSystem& files) {
    std::vector<fs::path> out;
    // The parent's facts may fail to read; the mount check is then skipped and the children are
    // still listed.
    auto parent = files.entry_facts(directory);
    auto listing = files.list_directory(directory);
    // A directory that cannot be listed gives an empty result, the same as an empty directory.
    if (!listing) return out;
    for (const auto& name : listing->names) {
        // Staging entries of a permanent deletion are never offered as subdirectories.
        if (is_deletion_staging_name(util::path_text_lossy(name))) continue;
        fs::path child = directory / name;
        auto facts = files.entry_facts(child);
        if (!facts || !platform::is_plain_directory(*facts)) continue;
        // Subdirectories on another device or mount than the parent are left out.
        if (parent && crosses_mount(*facts, *parent)) continue;
        out.push_back(std::move(child));
    }
    // Sorted so callers get a stable order whatever order the listing returned.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
