/*
 * Checks how rule artifacts and markers become the name lists the project discovery uses. These
 * are the first path component of each artifact, its final component, the sorted marker names and
 * suffixes, the marker search's skip list, and the entry names that count as protected. Each test
 * builds rules with make_rule and compares the collected sets or sorted vectors with literal
 * expectations.
 */
#include "core/cleanup/cleaners/project_artifacts/discovery_name_lists.hpp"
#include "core/cleanup/cleaners/project_artifacts/marker_scan.hpp"

#include <gtest/gtest.h>

#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

using testing_support::make_rule;

// The walks stop where a build output begins; the marker search's skip list and the plan's stored
// roots and descendant searches use the build output's own final name.
TEST(DiscoveryNameLists, FirstAndFinalBuildOutputNames) {
    // Multi-part paths give build and .next as first names but outputs and cache as final names;
    // target appears in both rules yet once in each set.
    auto flutter = make_rule("a", {"pubspec.yaml"}, {"build/outputs", ".next/cache", "target"});
    // The backslash in ios\\build splits like a slash, and the dot components of ./x/./ are
    // skipped, so both sets get x and the final set gets build.
    auto rust = make_rule("b", {"Cargo.toml"}, {"target", "ios\\build", "./x/./"});
    // A descendant directory contributes its name to both sets.
    ProjectArtifactSource descendant;
    descendant.kind = ProjectArtifactKind::DescendantDirectory;
    descendant.name = ".ipynb_checkpoints";
    descendant.max_depth = 4;
    rust.artifacts.push_back(descendant);
    // A default-constructed source adds no name to either set.
    ProjectArtifactSource empty;
    rust.artifacts.push_back(empty);
    const std::vector rules{flutter, rust};
    EXPECT_EQ(collect_artifact_name_set(rules),
              (ArtifactNameSet{".ipynb_checkpoints", ".next", "build", "ios", "target", "x"}));
    EXPECT_EQ(collect_artifact_final_name_set(rules),
              (ArtifactNameSet{".ipynb_checkpoints", "build", "cache", "outputs", "target", "x"}));

    const auto names = collect_marker_search_names(rules);
    EXPECT_EQ(names.artifact_names, collect_artifact_name_set(rules));
    // The skip list is built from final names, so cache and outputs reach it while .next does not.
    EXPECT_EQ(names.skip_names, collect_marker_search_skip_names(collect_artifact_final_name_set(rules)));
    // Markers are merged across rules and sorted by bytes, so uppercase comes before lowercase.
    EXPECT_EQ(names.marker_names, (std::vector<std::string>{"Cargo.toml", "pubspec.yaml"}));

    ArtifactNameSet root_only_names;
    ProjectArtifactSource root_only;
    root_only.path = "/";
    // Inserting a source whose path is a lone slash stores a single backslash, while a rule whose
    // only artifact is that slash yields an empty first-name set.
    insert_artifact_directory_name(root_only, root_only_names);
    EXPECT_EQ(root_only_names, (ArtifactNameSet{"\\"}));
    EXPECT_TRUE(collect_artifact_name_set(std::vector{make_rule("c", {"m"}, {"/"})}).empty());
}

TEST(DiscoveryNameLists, MarkerListsAreSortedWithExactRepeatsRemoved) {
    const std::vector rules{make_rule("a", {"package.json", "Cargo.toml"}, {}, {".csproj"}),
                            make_rule("b", {"Cargo.toml", "cargo.toml"}, {}, {".sln", ".csproj"})};
    // Repeats are removed only when the bytes match exactly, so Cargo.toml and cargo.toml both
    // stay, uppercase first.
    EXPECT_EQ(collect_marker_file_names(rules), (std::vector<std::string>{"Cargo.toml", "cargo.toml", "package.json"}));
    // Suffixes follow the same rule: .csproj, given by both rules, appears once.
    EXPECT_EQ(collect_marker_file_suffixes(rules), (std::vector<std::string>{".csproj", ".sln"}));

    // The given names are merged into a fixed list of version-control and system directory names
    // and sorted by bytes, with $ and . before capitals; .git, given again, appears once.
    EXPECT_EQ(collect_marker_search_skip_names({"node_modules", ".git", "target"}),
              (std::vector<std::string>{"$Recycle.Bin", ".git", ".hg", ".svn", "Program Files", "Program Files (x86)",
                                        "ProgramData", "Recovery", "System Volume Information", "Windows",
                                        "node_modules", "target"}));
}

TEST(DiscoveryNameLists, ProtectedEntryNames) {
    // .git matches in any case, and so does any name ending in -keypair.json, including the bare
    // suffix.
    for (const char* name : {".git", ".GIT", "deploy-keypair.json", "-keypair.json", "X-KEYPAIR.JSON"}) {
        EXPECT_TRUE(is_protected_artifact_entry_name(name)) << name;
    }
    // Only the exact name .git counts, not near names; keypair.json lacks the dash, a trailing
    // .bak moves the suffix, and the empty name is not protected.
    for (const char* name : {".gitignore", "git", "keypair.json", "deploy-keypair.json.bak", ".git2", ""}) {
        EXPECT_FALSE(is_protected_artifact_entry_name(name)) << name;
    }
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
