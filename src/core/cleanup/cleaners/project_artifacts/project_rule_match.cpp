/*
 * Decides whether one directory is a project root under one rule. read_directory_listing
 * enumerates the directory through DiscoveryFileSystem, drops deletion-staging names, entries with
 * refused attributes and directories on another mount, and splits the rest into file names and
 * sorted child directories. directory_matches_project_rule tests those file names against the
 * rule's markers before touching the disk for its relative paths. Each relative path is joined
 * piecewise, checked against the exclusions, and must exist without refused attributes and with no
 * link on its way from the directory.
 */
#include "core/cleanup/cleaners/project_artifacts/project_rule_match.hpp"

#include <algorithm>

#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"
#include "base/path_text.hpp"
#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;

namespace {

// Compares only the tail: "App.CSPROJ" against ".csproj" compares the last 7 characters and
// matches. The size test keeps substr in range when the name is shorter than the suffix.
bool ends_with_ignore_case(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           util::ascii_equals_ignore_case(name.substr(name.size() - suffix.size()), suffix);
}

// True at the first file that equals any marker name or ends with any suffix. With both lists
// empty nothing matches, so the result is false.
bool marker_matches(const std::vector<std::string>& file_names, const ProjectMatchSource& match) {
    for (const auto& name : file_names) {
        for (const auto& marker : match.file_names_any) {
            if (util::ascii_equals_ignore_case(name, marker)) return true;
        }
        for (const auto& suffix : match.file_suffixes_any) {
            if (ends_with_ignore_case(name, suffix)) return true;
        }
    }
    return false;
}

bool usable_relative_path(const fs::path& directory, const std::string& relative, const CleanupExclusions& exclusions,
                          const DiscoveryFileSystem& files) {
    // The exclusion test runs on the joined path before the disk is consulted, so an excluded path
    // counts as absent.
    if (path_is_excluded(exclusions, join_relative_marker_path(directory, relative))) return false;
    return relative_marker_exists(directory, relative, files);
}

}  // namespace

Result<DirectoryListing, platform::IoError> read_directory_listing(const fs::path& directory,
                                                                  const DiscoveryFileSystem& files) {
    auto raw = files.list_directory(directory);
    if (!raw) return Unexpected(std::move(raw).error());
    // An enumeration failure, or an entry error the enumeration reports, fails the whole listing
    // instead of yielding a partial one.
    if (raw->entry_error) return Unexpected(*raw->entry_error);
    // Parent facts that cannot be read are tolerated: the mount test is then skipped, while an
    // unreadable child still fails the listing.
    auto parent = files.entry_facts(directory);
    DirectoryListing listing;
    for (const auto& name : raw->names) {
        std::string text = util::path_text_lossy(name);
        if (is_deletion_staging_name(text)) continue;
        fs::path child = directory / name;
        auto facts = files.entry_facts(child);
        if (!facts) return Unexpected(std::move(facts).error());
        if ((facts->attributes & platform::kRefusedEntryAttributes) != 0) continue;
        if ((facts->attributes & platform::kAttributeDirectory) != 0) {
            if (parent && crosses_mount(*facts, *parent)) continue;
            listing.child_directories.push_back(std::move(child));
        } else {
            listing.file_names.push_back(std::move(text));
        }
    }
    // Only directories are sorted; file names keep enumeration order, which marker matching does
    // not depend on.
    std::sort(listing.child_directories.begin(), listing.child_directories.end());
    return listing;
}

bool directory_matches_project_rule(const fs::path& directory, const std::vector<std::string>& file_names,
                                    const ProjectMatchSource& match, const CleanupExclusions& exclusions,
                                    const DiscoveryFileSystem& files) {
    // An empty listing fails before any disk access. The checks run in order: markers, then every
    // relative_paths_all entry, then one relative_paths_any entry. When no optional paths are
    // listed, the required ones decide.
    if (file_names.empty() || !marker_matches(file_names, match)) return false;
    for (const auto& relative : match.relative_paths_all) {
        if (!usable_relative_path(directory, relative, exclusions, files)) return false;
    }
    if (match.relative_paths_any.empty()) return true;
    return std::any_of(match.relative_paths_any.begin(), match.relative_paths_any.end(),
                       [&](const std::string& relative) {
                           return usable_relative_path(directory, relative, exclusions, files);
                       });
}

// Empty pieces are skipped, so "a//b\\c/" yields directory/a/b/c and an empty text yields the
// directory itself. Looping while start <= size handles the last piece, after which start becomes
// size + 1. Pieces pass through u8string, so the text is read as UTF-8.
fs::path join_relative_marker_path(const fs::path& directory, std::string_view relative) {
    fs::path joined = directory;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view piece = relative.substr(start, end - start);
        if (!piece.empty()) joined /= fs::path(std::u8string(piece.begin(), piece.end()));
        start = end + 1;
    }
    return joined;
}

// Facts that cannot be read count as absent. The final test checks, through the guard, that no
// link lies between directory and joined; any error from it also counts as absent.
bool relative_marker_exists(const fs::path& directory, std::string_view relative, const DiscoveryFileSystem& files) {
    const fs::path joined = join_relative_marker_path(directory, relative);
    auto facts = files.entry_facts(joined);
    if (!facts || (facts->attributes & platform::kRefusedEntryAttributes) != 0) return false;
    return static_cast<bool>(ensure_path_in_root_has_no_links(joined, directory, files.guard()));
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
