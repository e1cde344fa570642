/*
 * Tests the scan that turns project marker files found below each scope root into accepted project
 * directories and into roots left for a fallback walk. The fixture keeps the real discovery
 * platform but swaps its marker search for a scripted one, keyed by each root's platform path key.
 * Each root can then answer completed, no strategy, unavailable, unreadable or cancelled, while
 * the fixture records the roots searched and the skip names it was given. scan builds the marker
 * names and calls scan_project_markers_in_scope. accept_marker_parent_directory is also driven
 * directly, marker by marker, and the last test uses the real platform search.
 */
#include "core/cleanup/cleaners/project_artifacts/marker_scan.hpp"

#include <gtest/gtest.h>

#include "core/cleanup/cleaners/project_artifacts/discovery_name_lists.hpp"
#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using platform::ProjectMarkerError;
using testing_support::canonical_dir;
using testing_support::make_file;

// What the stand-in search answers for one root.
struct ScriptedRoot {
    // These are the five replies the scripted search can give, and only completed feeds markers to
    // the scan's callback.
    enum class Answer { completed, noStrategy, unavailable, unreadable, cancelled };
    Answer answer = Answer::completed;
    std::vector<fs::path> markers;
};

class MarkerScanTest : public ::testing::Test {
protected:
    // Only find_project_markers is replaced, so the file checks made while accepting a marker
    // still go to the real temporary directory.
    void SetUp() override {
        // Every root and marker in the tests is built under base_, which comes from canonical_dir
        // over the temporary directory.
        base_ = canonical_dir(dir_.path());
        services_ = system_discovery_platform();
        services_.find_project_markers = [this](const platform::ProjectMarkerSearch& search) {
            // Each call appends the root and overwrites skip_names_, so skip_names_ holds only the
            // names given to the most recent search.
            searched_.push_back(search.root);
            skip_names_ = search.skipped_directory_names;
            // std::map::operator[] inserts a default entry for an unscripted root, so such a root
            // completes with no markers.
            const auto& script = scripts_[platform::platform_path_key(search.root)];
            switch (script.answer) {
                case ScriptedRoot::Answer::completed: {
                    // Markers go through on_marker in script order and its return value is
                    // discarded. The scan then reports the marker count as candidates, with 10
                    // files and 2 directories, which the log checks in OutcomePerRoot look for.
                    for (const auto& marker : script.markers) (void)search.on_marker(marker);
                    return platform::ProjectMarkerResult(
                        platform::ProjectMarkerScan{"test-strategy", script.markers.size(), 10, 2});
                }
                case ScriptedRoot::Answer::noStrategy:
                    // A scan with no strategy name is what the code under test treats as a root to
                    // fall back on, as root b shows in OutcomePerRoot.
                    return platform::ProjectMarkerResult(platform::ProjectMarkerScan{});
                case ScriptedRoot::Answer::unavailable:
                    // An unavailable search loses the root for the run: root c ends up neither
                    // accepted nor in fallback_roots.
                    return platform::ProjectMarkerResult(
                        Unexpected(ProjectMarkerError{ProjectMarkerError::Kind::Unavailable, "no search here"}));
                case ScriptedRoot::Answer::unreadable:
                    // An unreadable root goes to fallback, as d does, and its message text reaches
                    // the WARN log.
                    return platform::ProjectMarkerResult(Unexpected(ProjectMarkerError{
                        ProjectMarkerError::Kind::RootUnreadable, "unable to enumerate project scan root: denied"}));
                case ScriptedRoot::Answer::cancelled:
                    // The cancelled case breaks out to the shared return below, which carries an
                    // empty message.
                    break;
            }
            return platform::ProjectMarkerResult(Unexpected(ProjectMarkerError{ProjectMarkerError::Kind::Cancelled, {}}));
        };
    }

    // The script is stored under the same platform_path_key the search lambda looks up, so the two
    // path forms only have to agree under that key.
    void script(const fs::path& root, ScriptedRoot s) { scripts_[platform::platform_path_key(root)] = std::move(s); }

    MarkerScanOutcome scan(const std::vector<fs::path>& roots) {
        // Only package.json is a marker name and the second list is left empty. The skip names
        // come from the artifact names through collect_marker_search_skip_names.
        const MarkerSearchNames names{{"package.json"}, {}, collect_marker_search_skip_names(artifact_names_),
                                      artifact_names_};
        return scan_project_markers_in_scope(base_, roots, names, context_, services_);
    }

    test::TempDir dir_;
    fs::path base_;
    DiscoveryPlatform services_;
    std::map<std::string, ScriptedRoot> scripts_;
    std::vector<fs::path> searched_;
    std::vector<std::string> skip_names_;
    // This single artifact name both feeds the skip names and is passed to
    // accept_marker_parent_directory, which refuses markers below node_modules.
    ArtifactNameSet artifact_names_{"node_modules"};
    ProjectDiscoveryContext context_;
};

TEST_F(MarkerScanTest, OutcomePerRoot) {
    // Every root gets an app directory, but only root a holds a marker file.
    for (const char* name : {"a", "b", "c", "d"}) fs::create_directories(base_ / name / "app");
    make_file(base_ / "a" / "app" / "package.json");
    script(base_ / "a", {ScriptedRoot::Answer::completed, {base_ / "a" / "app" / "package.json"}});
    script(base_ / "b", {ScriptedRoot::Answer::noStrategy, {}});
    script(base_ / "c", {ScriptedRoot::Answer::unavailable, {}});
    script(base_ / "d", {ScriptedRoot::Answer::unreadable, {}});
    std::vector<std::pair<fs::path, std::uint64_t>> completed_roots;
    // root_progress fires only for a root whose search completed, so only a reports, with the
    // scripted file count of 10.
    context_.root_progress = [&](const fs::path& root, std::uint64_t files) { completed_roots.emplace_back(root, files); };

    test::LogCapture log("info");
    const auto outcome = scan({base_ / "a", base_ / "b", base_ / "c", base_ / "d"});
    // One completed root is enough for the whole scan to count as completed.
    ASSERT_EQ(outcome.kind, MarkerScanOutcome::Kind::completed);
    EXPECT_SAME_PATHS(outcome.accepted, base_ / "a" / "app");
    // The root the search skipped as unavailable is lost for this run.
    EXPECT_SAME_PATHS(outcome.fallback_roots, base_ / "b", base_ / "d");
    ASSERT_EQ(completed_roots.size(), 1u);
    EXPECT_EQ(completed_roots[0].second, 10u);
    EXPECT_EQ(log.matching({"project_marker_fast_scan_root_completed", "strategy=\"test-strategy\"",
                            "candidate_count=1", "file_count=10", "directory_count=2"})
                  .size(),
              1u);
    // Unavailable logs both an unavailable line and a WARN skipped line, while unreadable logs a
    // WARN failed line that carries the error text.
    EXPECT_EQ(log.matching({"project_marker_fast_scan_root_unavailable"}).size(), 1u);
    EXPECT_EQ(log.matching({"WARN", "project_marker_fast_scan_root_skipped", "reason=unavailable"}).size(), 1u);
    EXPECT_EQ(log.matching({"WARN", "project_marker_fast_scan_root_failed", "denied"}).size(), 1u);
    // The closing summary counts one strategy and one candidate, and its fallback_root_count of 2
    // matches roots b and d.
    EXPECT_EQ(log.matching({"project_marker_fast_scan_completed", "strategy_count=1", "candidate_count=1",
                            "accepted_or_fallback_root_count=1", "fallback_root_count=2"})
                  .size(),
              1u);
    // .svn is not an artifact name, yet the search receives it, so
    // collect_marker_search_skip_names adds names beyond the artifact set.
    EXPECT_TRUE(std::find(skip_names_.begin(), skip_names_.end(), "node_modules") != skip_names_.end());
    EXPECT_TRUE(std::find(skip_names_.begin(), skip_names_.end(), ".svn") != skip_names_.end());
}

// When no root completes, the whole scan is unavailable even though it still has fallback roots.
TEST_F(MarkerScanTest, EveryRootFallingBackMakesTheScanUnavailable) {
    fs::create_directories(base_ / "a");
    fs::create_directories(base_ / "b");
    script(base_ / "a", {ScriptedRoot::Answer::noStrategy, {}});
    script(base_ / "b", {ScriptedRoot::Answer::unreadable, {}});
    test::LogCapture log("info");
    EXPECT_EQ(scan({base_ / "a", base_ / "b"}).kind, MarkerScanOutcome::Kind::unavailable);
    EXPECT_EQ(log.matching({"project_marker_fast_scan_unavailable", "fallback_root_count=2"}).size(), 1u);
}

TEST_F(MarkerScanTest, ExcludedRootsAndRootsHoldingExclusions) {
    for (const char* name : {"a", "b", "c"}) fs::create_directories(base_ / name / "deep");
    // Root a is excluded itself, root b only contains an excluded directory, and root c has no
    // exclusion.
    context_.exclusions.roots = {base_ / "a", base_ / "b" / "deep"};
    test::LogCapture log("info");
    const auto outcome = scan({base_ / "a", base_ / "b", base_ / "c"});
    ASSERT_EQ(outcome.kind, MarkerScanOutcome::Kind::completed);
    // The excluded root is dropped outright, and the root holding an exclusion goes to fallback
    // without a search, so only c reaches the platform search.
    EXPECT_SAME_PATHS(outcome.fallback_roots, base_ / "b");
    EXPECT_SAME_PATHS(searched_, base_ / "c");
    EXPECT_EQ(log.matching({"project_marker_scan_root_skipped", "reason=excludedFolder"}).size(), 1u);
    EXPECT_EQ(log.matching({"project_marker_scan_root_fallback", "reason=excludedDescendant"}).size(), 1u);
}

TEST_F(MarkerScanTest, CancellationEndsTheScan) {
    fs::create_directories(base_ / "a");
    fs::create_directories(base_ / "b");
    // A cancelled search stops the loop over roots, so root b is never searched.
    script(base_ / "a", {ScriptedRoot::Answer::cancelled, {}});
    EXPECT_EQ(scan({base_ / "a", base_ / "b"}).kind, MarkerScanOutcome::Kind::cancelled);
    EXPECT_SAME_PATHS(searched_, base_ / "a");

    searched_.clear();
    // A cancellation callback that already answers true ends the scan before any root is searched.
    context_.cancellation = [] { return true; };
    EXPECT_EQ(scan({base_ / "a"}).kind, MarkerScanOutcome::Kind::cancelled);
    EXPECT_TRUE(searched_.empty());
}

// Calls accept_marker_parent_directory once per marker and checks which parent directories it
// appends to accepted.
TEST_F(MarkerScanTest, MarkerParentsAreCheckedBeforeTheyAreAccepted) {
    const fs::path root = base_ / "root";
    make_file(root / "web" / "package.json");
    // These cases must be refused: a marker under node_modules, one under a dot-named directory,
    // and a marker name that is a directory.
    make_file(root / "web" / "node_modules" / "left-pad" / "package.json");
    make_file(root / ".config" / "tool" / "package.json");
    fs::create_directories(root / "dir-marker" / "package.json");
    // 64 components below the root are accepted, 65 are not.
    fs::path deep = root;
    // 63 levels of d plus ok put the ok directory 64 components below the root, and no adds a
    // 65th.
    for (int i = 0; i < 63; ++i) deep /= "d";
    make_file(deep / "ok" / "package.json");
    make_file(deep / "ok" / "no" / "package.json");
    std::vector<std::string> reported;
    context_.path_progress = [&](std::string_view path) { reported.emplace_back(path); };

    std::vector<fs::path> accepted;
    const std::vector<fs::path> roots{root};
    // The list also holds a marker outside the root and a repeat of web's marker at the end.
    for (const auto& marker : {root / "web" / "package.json", root / "web" / "node_modules" / "left-pad" / "package.json",
                               root / ".config" / "tool" / "package.json", root / "dir-marker" / "package.json",
                               deep / "ok" / "package.json", deep / "ok" / "no" / "package.json",
                               base_ / "outside" / "package.json", root / "web" / "package.json"}) {
        accept_marker_parent_directory(marker, roots, artifact_names_, context_, services_.files, accepted);
    }
    // Only web and deep/ok pass, and the repeated web marker is appended again, so accepted keeps
    // duplicates.
    EXPECT_SAME_PATHS(accepted, root / "web", deep / "ok", root / "web");
    // path_progress is called for all eight markers, whether each one is refused or accepted.
    EXPECT_EQ(reported.size(), 8u);
}

#if !defined(_WIN32)
// A marker that is a symlink, and a marker reached through a symlinked directory, are both refused
// even though each leads to a real package.json.
TEST_F(MarkerScanTest, LinkedMarkersAndLinkedParentsAreNotAccepted) {
    const fs::path root = base_ / "root";
    make_file(base_ / "elsewhere" / "package.json");
    fs::create_directories(root / "app");
    fs::create_symlink(base_ / "elsewhere" / "package.json", root / "app" / "package.json");
    fs::create_directory_symlink(base_ / "elsewhere", root / "linked");
    std::vector<fs::path> accepted;
    const std::vector<fs::path> roots{root};
    accept_marker_parent_directory(root / "app" / "package.json", roots, artifact_names_, context_, services_.files,
                                   accepted);
    accept_marker_parent_directory(root / "linked" / "package.json", roots, artifact_names_, context_,
                                   services_.files, accepted);
    EXPECT_TRUE(accepted.empty());
}
#endif

// With the real search, web is found and its node_modules copy is skipped. lib's upper-case
// PACKAGE.JSON is accepted too, so the marker name matches without regard to case here.
TEST_F(MarkerScanTest, PlatformSearchFindsProjectsBelowRealRoots) {
    const fs::path root = base_ / "root";
    make_file(root / "web" / "package.json");
    make_file(root / "web" / "node_modules" / "x" / "package.json");
    make_file(root / "lib" / "PACKAGE.JSON");
    // Replaces the scripted search installed in SetUp with the real one.
    services_ = system_discovery_platform();
    const auto outcome = scan({root});
    ASSERT_EQ(outcome.kind, MarkerScanOutcome::Kind::completed);
    auto accepted = outcome.accepted;
    // The result is sorted because the search order is not relied on.
    std::sort(accepted.begin(), accepted.end());
    EXPECT_SAME_PATHS(accepted, root / "lib", root / "web");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
