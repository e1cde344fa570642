/*
 * Tests walk_project_directories, which descends from the given roots, checks each directory's
 * listing against compiled rules, and returns matches with their rule positions and a limited
 * flag. The fixture builds trees under a temporary directory and runs the walk with its own rules,
 * options and cancellation check. The visit callback records each directory listed into visited_.
 * Overridden file systems inject attribute bits and listing errors. The last tests call
 * sort_and_dedup_projects, directory_matches_project_rule and join_relative_marker_path directly.
 */
#include "core/cleanup/cleaners/project_artifacts/project_walk.hpp"

#include <gtest/gtest.h>

#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_match.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using testing_support::canonical_dir;
using testing_support::make_file;
using testing_support::make_rule;

class ProjectWalkTest : public ::testing::Test {
protected:
    // Building root_ from the canonical form of the temporary directory keeps expected paths
    // comparable with the paths the walk reports.
    void SetUp() override { root_ = canonical_dir(dir_.path()) / "root"; }

    // Options live in the fixture, so exclusions or skip flags a test sets stay in force for its
    // later walk calls.
    ProjectWalkResult walk(std::vector<fs::path> roots, std::uint64_t depth = kProjectWalkDepthLimit,
                           const DiscoveryFileSystem& files = system_discovery_file_system()) {
        options_.depth_limit = depth;
        return walk_project_directories(roots, rules_, options_, cancellation_,
                                        [this](const fs::path& p) { visited_.push_back(p); }, files);
    }

    std::vector<fs::path> match_paths(const ProjectWalkResult& result) const {
        std::vector<fs::path> out;
        for (const auto& m : result.matches) out.push_back(m.path);
        return out;
    }

    test::TempDir dir_;
    fs::path root_;
    // In this list, position 0 matches package.json and position 1 matches Cargo.toml, as the
    // rule_position checks below rely on.
    std::vector<CompiledProjectArtifactRule> rules_ = testing_support::node_and_rust_rules();
    ProjectWalkOptions options_;
    util::CancellationCheck cancellation_ = util::never_cancelled();
    std::vector<fs::path> visited_;
};

TEST_F(ProjectWalkTest, FindsProjectsInOrderAndNeverEntersBuildOutputs) {
    make_file(root_ / "a" / "Cargo.toml");
    make_file(root_ / "b" / "package.json");
    make_file(root_ / "b" / "node_modules" / "x" / "package.json");
    make_file(root_ / "b" / ".git" / "sub" / "package.json");
    // Marker names are matched without regard to case, so this upper-case file still makes
    // "deeper" a project.
    make_file(root_ / "c" / "deeper" / "PACKAGE.JSON");
    const auto result = walk({root_});
    EXPECT_FALSE(result.limited);
    EXPECT_SAME_PATHS(match_paths(result), root_ / "a", root_ / "b", root_ / "c" / "deeper");
    EXPECT_EQ(result.matches[0].rule_position, 1u);
    EXPECT_EQ(result.matches[1].rule_position, 0u);
    // Matches produced by the walk carry kWalkMatchOrigin as their origin.
    EXPECT_EQ(result.matches[1].origin, kWalkMatchOrigin);
    // Children are taken in ascending order; build outputs and version control are never listed.
    EXPECT_SAME_PATHS(visited_, root_, root_ / "a", root_ / "b", root_ / "c", root_ / "c" / "deeper");
}

// A build output written as a path is skipped where it begins: the walk never enters ".next", but
// a folder that merely shares the output's final name ("cache") is searched like any other.
TEST_F(ProjectWalkTest, BuildOutputPathsStopTheWalkAtTheirFirstComponent) {
    // The artifact is the two-part path ".next/cache". Only its first component, ".next", is kept
    // out of the walk.
    rules_.push_back(make_rule("project.next", {"next.config.js"}, {".next/cache"}));
    make_file(root_ / ".next" / "server" / "package.json");
    make_file(root_ / "cache" / "tool" / "package.json");
    const auto result = walk({root_});
    EXPECT_SAME_PATHS(match_paths(result), root_ / "cache" / "tool");
}

// At depth zero the roots themselves are tested and recorded, but none of their children are
// listed.
TEST_F(ProjectWalkTest, DepthLimitZeroTestsOnlyTheRoots) {
    make_file(root_ / "package.json");
    make_file(root_ / "inner" / "Cargo.toml");
    const auto result = walk({root_}, 0);
    EXPECT_SAME_PATHS(match_paths(result), root_);
    EXPECT_SAME_PATHS(visited_, root_);
}

// Roots are taken from the back of the list, so x is walked before y; matches are sorted once the
// walk completes.
TEST_F(ProjectWalkTest, LastRootIsWalkedFirstAndMatchesComeBackSorted) {
    make_file(root_ / "x" / "package.json");
    make_file(root_ / "y" / "package.json");
    const auto result = walk({root_ / "y", root_ / "x"});
    EXPECT_SAME_PATHS(visited_, root_ / "x", root_ / "y");
    EXPECT_SAME_PATHS(match_paths(result), root_ / "x", root_ / "y");
}

// A directory holding the markers of two rules is a project of each: the walk keeps every rule a
// directory matches, as the root index does on the next scan.
TEST_F(ProjectWalkTest, DirectoryOfTwoEcosystemsIsAProjectOfEach) {
    make_file(root_ / "Cargo.toml");
    make_file(root_ / "package.json");
    make_file(root_ / "lib" / "Cargo.toml");
    // A third rule sharing package.json takes position 2, so the root becomes a project of three
    // rules.
    rules_.push_back(make_rule("project.js-again", {"package.json"}, {"dist"}));
    const auto result = walk({root_});
    ASSERT_EQ(result.matches.size(), 4u);
    // Expected order is by path, then by rule position within a path.
    const std::vector<std::pair<fs::path, std::size_t>> expected{
        {root_, 0}, {root_, 1}, {root_, 2}, {root_ / "lib", 1}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.matches[i].path, expected[i].first) << i;
        EXPECT_EQ(result.matches[i].rule_position, expected[i].second) << i;
    }
}

// One match per directory and rule, the walk's over the index's.
TEST_F(ProjectWalkTest, DedupKeepsOneMatchPerDirectoryAndRuleWithTheLowestOrigin) {
    // Each entry is path, rule position and origin. For a repeated pair only the lowest origin
    // survives: for example, a with rule 1 appears with origins 1 and 2, and only 1 remains.
    std::vector<ProjectMatch> matches{{root_ / "b", 0, 2}, {root_ / "a", 1, 1}, {root_ / "b", 0, 1},
                                      {root_ / "a", 0, 2}, {root_ / "a", 1, 2}, {root_ / "a", 0, 1}};
    struct Expected {
        fs::path path;
        std::size_t rule_position;
        std::uint8_t origin;
    };
    const std::vector<Expected> expected{{root_ / "a", 0, 1}, {root_ / "a", 1, 1}, {root_ / "b", 0, 1}};
    sort_and_dedup_projects(matches);
    ASSERT_EQ(matches.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(matches[i].path, expected[i].path) << i;
        EXPECT_EQ(matches[i].rule_position, expected[i].rule_position) << i;
        EXPECT_EQ(matches[i].origin, expected[i].origin) << i;
    }
}

// By default the walk enters dot directories and a folder named "Windows"; only the exclusion root
// is skipped.
TEST_F(ProjectWalkTest, OptionsAndExclusionsDecideWhatIsEntered) {
    make_file(root_ / ".hidden" / "package.json");
    make_file(root_ / "Windows" / "package.json");
    make_file(root_ / "kept" / "package.json");
    make_file(root_ / "vault" / "package.json");
    options_.exclusions.roots = {root_ / "vault"};
    {
        test::LogCapture log("debug");
        const auto result = walk({root_});
#if defined(_WIN32)
        EXPECT_SAME_PATHS(match_paths(result), root_ / ".hidden", root_ / "kept", root_ / "Windows");
#else
        EXPECT_SAME_PATHS(match_paths(result), root_ / ".hidden", root_ / "Windows", root_ / "kept");
#endif
        // Exactly one skip is logged, naming the excluded folder and the reason.
        EXPECT_EQ(log.matching({"project_artifact_directory_skipped", "reason=excludedFolder", "vault"}).size(), 1u);
    }
    // With both skip options set, the dot directory and "Windows" are no longer entered.
    options_.skip_dot_directories = true;
    options_.skip_windows_system_directories = true;
    EXPECT_SAME_PATHS(match_paths(walk({root_})), root_ / "kept");
    test::LogCapture log("debug");
    // An excluded folder given as a root is itself refused and logged once.
    EXPECT_TRUE(walk({root_ / "vault"}).matches.empty());
    EXPECT_EQ(log.matching({"reason=excludedFolder"}).size(), 1u);
}

TEST_F(ProjectWalkTest, RequiredRelativePathsMustExistOutsideExclusions) {
    auto rule = make_rule("project.unity", {"ProjectVersion.txt"}, {"Library"});
    // Every relative_paths_all entry must exist, and at least one relative_paths_any entry must;
    // the backslash in an entry is treated as a separator.
    rule.match.relative_paths_all = {"Assets", "ProjectSettings/ProjectVersion.txt"};
    rule.match.relative_paths_any = {"Packages\\manifest.json", "Other"};
    rules_ = {rule};
    const fs::path project = root_ / "game";
    make_file(project / "ProjectVersion.txt");
    fs::create_directories(project / "Assets");
    make_file(project / "ProjectSettings" / "ProjectVersion.txt");
    make_file(project / "Packages" / "manifest.json");
    EXPECT_EQ(walk({project}, 0).matches.size(), 1u);

    // A required path inside an exclusion root does not count. Excluding Packages leaves no "any"
    // entry, since "Other" never exists, and excluding Assets breaks the "all" list.
    options_.exclusions.roots = {project / "Packages"};
    EXPECT_TRUE(walk({project}, 0).matches.empty());
    options_.exclusions.roots = {project / "Assets"};
    EXPECT_TRUE(walk({project}, 0).matches.empty());
    options_.exclusions.roots.clear();
    // With Packages gone and "Other" absent, no "any" entry exists, so the rule no longer matches.
    fs::remove_all(project / "Packages");
    EXPECT_TRUE(walk({project}, 0).matches.empty());
}

TEST_F(ProjectWalkTest, PlaceholdersAndReparsePointsAreLeftOutOfListings) {
    make_file(root_ / "app" / "package.json");
    make_file(root_ / "cloud" / "sub" / "package.json");
    make_file(root_ / "cloudfile" / "package.json");
    auto overrides = std::make_shared<testing_support::FileSystemOverrides>();
    // These attribute bits are set on the cloud directory and on the marker file in cloudfile. The
    // flagged directory is not entered, and the flagged file is dropped from its folder's listing.
    overrides->add_attributes(root_ / "cloud", 0x400000);
    overrides->add_attributes(root_ / "cloudfile" / "package.json", 0x1000);
    const auto files = testing_support::overridden_file_system(overrides);
    EXPECT_SAME_PATHS(match_paths(walk({root_}, kProjectWalkDepthLimit, files)), root_ / "app");

    // The listing of cloudfile omits the flagged marker, leaving no file names at all.
    auto listing = read_directory_listing(root_ / "cloudfile", files);
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->file_names.empty());
}

TEST_F(ProjectWalkTest, UnreadableDirectoriesAreSkipped) {
    make_file(root_ / "a" / "package.json");
    make_file(root_ / "b" / "package.json");
    auto overrides = std::make_shared<testing_support::FileSystemOverrides>();
    // Listing a fails outright, while b fails on its entries. Both are logged as PermissionDenied
    // skips, and neither marks the result as limited.
    overrides->unlistable.insert(platform::platform_path_key(root_ / "a"));
    overrides->entry_error.insert(platform::platform_path_key(root_ / "b"));
    const auto files = testing_support::overridden_file_system(overrides);
    test::LogCapture log("debug");
    const auto result = walk({root_}, kProjectWalkDepthLimit, files);
    EXPECT_TRUE(result.matches.empty());
    EXPECT_FALSE(result.limited);
    EXPECT_EQ(log.matching({"project_artifact_directory_skipped", "error_kind=PermissionDenied"}).size(), 2u);
}

#if !defined(_WIN32)
TEST_F(ProjectWalkTest, LinkedMarkersAndLinkedDirectoriesDoNotCount) {
    make_file(dir_.path() / "elsewhere" / "package.json");
    make_file(dir_.path() / "elsewhere" / "Cargo.toml");
    fs::create_directories(root_ / "app");
    // The marker in app is a symbolic link, so it does not make app a project.
    fs::create_symlink(dir_.path() / "elsewhere" / "package.json", root_ / "app" / "package.json");
    fs::create_directory_symlink(dir_.path() / "elsewhere", root_ / "linked");
    const auto result = walk({root_});
    EXPECT_TRUE(result.matches.empty());
    // The linked directory is never listed, so only root_ and app are visited.
    EXPECT_SAME_PATHS(visited_, root_, root_ / "app");
}
#endif

TEST_F(ProjectWalkTest, CancellationReturnsWhatWasFoundUnsorted) {
    make_file(root_ / "a" / "package.json");
    make_file(root_ / "b" / "package.json");
    make_file(root_ / "c" / "package.json");
    int calls = 0;
    // The first two checks pass and the third cancels, so two roots are tested before the walk
    // stops with limited set.
    cancellation_ = [&] { return ++calls > 2; };
    const auto result = walk({root_ / "c", root_ / "b", root_ / "a"});
    EXPECT_TRUE(result.limited);
    EXPECT_SAME_PATHS(match_paths(result), root_ / "a", root_ / "b");
    calls = 0;
    cancellation_ = [&] { return ++calls > 2; };
    // In this order c is walked first, and the partial result keeps walk order, as cancellation
    // skips the final sort.
    const auto partial = walk({root_ / "a", root_ / "b", root_ / "c"});
    EXPECT_TRUE(partial.limited);
    // Found in walk order (c first), not sorted.
    EXPECT_SAME_PATHS(match_paths(partial), root_ / "c", root_ / "b");
}

// Marker names and suffixes both match without regard to case. A name equal to the suffix minus
// its dot does not match, and an empty listing or a rule with no markers matches nothing. The
// directory path goes unused here because the rule has no required paths.
TEST(ProjectRuleMatch, MarkerNamesAndSuffixes) {
    const auto files = system_discovery_file_system();
    const fs::path dir = "unused";
    auto rule = make_rule("r", {"Makefile"}, {}, {".csproj"});
    const CleanupExclusions none;
    EXPECT_TRUE(directory_matches_project_rule(dir, {"makefile"}, rule.match, none, files));
    EXPECT_TRUE(directory_matches_project_rule(dir, {"App.CSPROJ"}, rule.match, none, files));
    EXPECT_FALSE(directory_matches_project_rule(dir, {"csproj"}, rule.match, none, files));
    EXPECT_FALSE(directory_matches_project_rule(dir, {}, rule.match, none, files));
    EXPECT_FALSE(directory_matches_project_rule(dir, {"makefile"}, make_rule("none", {}).match, none, files));
    // Both separators split the marker path, and empty components from doubled separators are
    // dropped.
    EXPECT_EQ(join_relative_marker_path(fs::path("base"), "a/b\\c//d"), fs::path("base") / "a" / "b" / "c" / "d");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
