#pragma once

// The name lists project discovery is built on: the artifact directory names that no walk enters,
// the marker names and suffixes the marker search looks for, and the names it skips.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_path_filters.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_schema.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

// Children of the system drive's root that volume discovery never searches.
inline constexpr std::string_view kSystemRootSkippedNames[] = {
    "$Recycle.Bin", "Applications", "Library", "Program Files", "Program Files (x86)", "ProgramData",
    "Recovery",     "System",       "System Volume Information", "Users", "Windows", "bin",
    "cores",        "dev",          "private", "sbin", "usr"};

// Home children that volume discovery leaves out (besides names beginning with ".").
inline constexpr std::string_view kHomeSkippedNames[] = {"Applications", "Library"};

// ".git" exactly, or a name ending in "-keypair.json" ("-keypair.json" itself counts), ASCII
// case-insensitive: entries a person authored that must never go with a build output.
bool is_protected_artifact_entry_name(std::string_view name) noexcept;

// Two lists of build-output names serve two uses. The walks and the marker search's parent check
// stop at the directory a relative build output begins with (".next/cache" gives ".next"), so no
// project is looked for inside it; the marker search's own skip list and the plan's checks of
// stored roots and descendant searches take the build output's final name (".next/cache" gives
// "cache").

// The build output's final name: the last component of a relative directory's path
// ("build/outputs" gives "outputs"), or a descendant directory's name. An empty path adds nothing.
void insert_artifact_directory_name(const ProjectArtifactSource& source, ArtifactNameSet& names);

// The first component of every relative directory's path and every descendant directory's name.
ArtifactNameSet collect_artifact_name_set(std::span<const CompiledProjectArtifactRule> rules);

// Every name insert_artifact_directory_name gives for the rules' build outputs.
ArtifactNameSet collect_artifact_final_name_set(std::span<const CompiledProjectArtifactRule> rules);

// Every rule's marker file names (suffixes), sorted in byte order, exact repeats removed.
std::vector<std::string> collect_marker_file_names(std::span<const CompiledProjectArtifactRule> rules);
std::vector<std::string> collect_marker_file_suffixes(std::span<const CompiledProjectArtifactRule> rules);

// The final build-output names, the version-control folders and the Windows system folders,
// sorted in byte order with exact repeats removed: the directories the marker search never
// descends into.
std::vector<std::string> collect_marker_search_skip_names(const ArtifactNameSet& final_artifact_names);

// Sorts in byte order and removes exact repeats.
void sort_and_dedup_names(std::vector<std::string>& names);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
