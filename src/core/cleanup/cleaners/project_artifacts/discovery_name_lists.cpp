/*
 * Derives the name lists project discovery uses from the compiled rules. These are artifact names
 * taken by first or final component, marker names and suffixes, and the marker search's skip list.
 * Relative artifact paths are split on either separator by two small parsers that ignore empty and
 * "." pieces. The vector lists are sorted and deduplicated by sort_and_dedup_names, while
 * ArtifactNameSet collects names directly.
 */
#include "core/cleanup/cleaners/project_artifacts/discovery_name_lists.hpp"

#include <algorithm>

#include "base/text_rules.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace {

constexpr std::string_view kKeypairSuffix = "-keypair.json";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last component of a relative path written with "/" or "\": "." steps inside the path name
// nothing; a path of separators only is the root, written "\".
std::string last_path_component(std::string_view path) {
    std::string last;
    bool any_piece = false;
    std::size_t start = 0;
    // The loop runs once more with start equal to the size so the trailing piece is read;
    // "build/outputs" yields "build" then "outputs", leaving "outputs".
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::string_view piece = path.substr(start, end - start);
        // A "." is kept only when no piece came before it, so "./" gives "." while "out/." keeps
        // "out".
        if (!piece.empty() && (piece != "." || !any_piece)) {
            last = std::string(piece);
            any_piece = true;
        }
        start = end + 1;
    }
    // A path of separators only, such as "//", gives the root; an empty path gives an empty name.
    if (!any_piece && !path.empty()) return "\\";
    return last;
}

// The first component naming a directory: "." steps name nothing. A path without one adds nothing.
std::string first_path_component(std::string_view path) {
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::string_view piece = path.substr(start, end - start);
        // For example, "./.next/cache" gives ".next"; a path of only separators and dots gives an
        // empty name.
        if (!piece.empty() && piece != ".") return std::string(piece);
        start = end + 1;
    }
    return {};
}

}  // namespace

bool is_protected_artifact_entry_name(std::string_view name) noexcept {
    // The size test first skips the comparison for names of any other length.
    if (name.size() == 4 && util::ascii_equals_ignore_case(name, ".git")) return true;
    // Only the tail is compared, so "a-KEYPAIR.JSON" matches, and so does the bare suffix.
    return name.size() >= kKeypairSuffix.size() &&
           util::ascii_equals_ignore_case(name.substr(name.size() - kKeypairSuffix.size()), kKeypairSuffix);
}

void insert_artifact_directory_name(const ProjectArtifactSource& source, ArtifactNameSet& names) {
    if (source.kind == ProjectArtifactKind::DescendantDirectory) {
        names.insert(source.name);
        return;
    }
    // An empty relative path would otherwise add the empty name returned by last_path_component.
    if (source.path.empty()) return;
    names.insert(last_path_component(source.path));
}

ArtifactNameSet collect_artifact_name_set(std::span<const CompiledProjectArtifactRule> rules) {
    ArtifactNameSet names;
    for (const auto& rule : rules) {
        for (const auto& artifact : rule.artifacts) {
            std::string name = artifact.kind == ProjectArtifactKind::DescendantDirectory
                                   ? artifact.name
                                   : first_path_component(artifact.path);
            // Empty first components, from paths of only dots and separators, are dropped.
            if (!name.empty()) names.insert(std::move(name));
        }
    }
    return names;
}

ArtifactNameSet collect_artifact_final_name_set(std::span<const CompiledProjectArtifactRule> rules) {
    ArtifactNameSet names;
    for (const auto& rule : rules) {
        for (const auto& artifact : rule.artifacts) insert_artifact_directory_name(artifact, names);
    }
    return names;
}

void sort_and_dedup_names(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    // std::unique removes only adjacent repeats, which is why the sort comes first; names
    // differing only in case both stay.
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

std::vector<std::string> collect_marker_file_names(std::span<const CompiledProjectArtifactRule> rules) {
    std::vector<std::string> names;
    for (const auto& rule : rules) {
        names.insert(names.end(), rule.match.file_names_any.begin(), rule.match.file_names_any.end());
    }
    sort_and_dedup_names(names);
    return names;
}

std::vector<std::string> collect_marker_file_suffixes(std::span<const CompiledProjectArtifactRule> rules) {
    std::vector<std::string> suffixes;
    for (const auto& rule : rules) {
        suffixes.insert(suffixes.end(), rule.match.file_suffixes_any.begin(), rule.match.file_suffixes_any.end());
    }
    sort_and_dedup_names(suffixes);
    return suffixes;
}

std::vector<std::string> collect_marker_search_skip_names(const ArtifactNameSet& final_artifact_names) {
    std::vector<std::string> names(final_artifact_names.begin(), final_artifact_names.end());
    // The fixed version-control and Windows system folder names are added to every skip list,
    // whatever the rules hold.
    for (const auto name : kVersionControlFolderNames) names.emplace_back(name);
    for (const auto name : kWindowsSystemFolderNames) names.emplace_back(name);
    sort_and_dedup_names(names);
    return names;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
