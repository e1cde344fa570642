/*
 * Tests project build-output planning. Each test lays out real project trees in a temporary
 * directory and swaps the platform, root-index and assistant services for lambdas the fixture
 * controls. It then calls build_project_artifact_plan through plan(), which refills the configured
 * roots and the rule catalog on every call. Assertions read the per-rule candidate lists, the
 * plan's incomplete flag, the root-index updates collected in updates_ and captured log lines. Two
 * plain tests at the end check the draft ordering helper and the measurement worker count on their
 * own.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_plan.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "core/cleanup/cleaners/project_artifacts/artifact_drafts.hpp"
#include "core/cleanup/cleaners/project_artifacts/artifact_measurement.hpp"
#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using testing_support::canonical_dir;
using testing_support::make_file;
using testing_support::make_rule;

// Builds a rule from make_rule's result with one more artifact appended: a DescendantDirectory
// source that looks for directories called name at most depth levels below the project.
CompiledProjectArtifactRule descendant_rule(std::string id, std::vector<std::string> markers, std::string name,
                                            std::uint64_t depth) {
    auto rule = make_rule(std::move(id), std::move(markers));
    ProjectArtifactSource source;
    source.kind = ProjectArtifactKind::DescendantDirectory;
    source.name = std::move(name);
    source.max_depth = depth;
    rule.artifacts.push_back(source);
    return rule;
}

// Plans over real trees in the sandbox: the user folders point at a home inside it, the root index
// is a list the test holds, and the assistant's worktrees are whatever the test says.
class ArtifactPlanTest : public ::testing::Test {
protected:
    // Every service reads fixture fields when it is called, so a test can change index_roots_,
    // rules_ or services_ between calls and the next plan() sees the change. The home and its Temp
    // folder are created on disk because the user folders point at them.
    void SetUp() override {
        base_ = canonical_dir(dir_.path());
        home_ = base_ / "home";
        fs::create_directories(home_ / "AppData" / "Local" / "Temp");
        // All user folders resolve inside home_, so automatic discovery never leaves the sandbox.
        services_.platform.user_folders = [this]() -> Result<platform::WindowsUserFolders, platform::PlatformError> {
            return platform::WindowsUserFolders{home_, home_ / "AppData" / "Local" / "Temp", home_ / "AppData" / "Local",
                                                {home_ / "AppData" / "Local"}};
        };
        // Returns whatever the test last put in index_roots_. A test can feed one scan's update
        // back in here to stand for a later scan.
        services_.load_root_index = [this]() -> Result<std::vector<fs::path>, ProjectRootIndexLoadError> {
            return index_roots_;
        };
        // Index updates are only recorded, so a test can count them and read the roots they carry.
        services_.update_root_index = [this](const std::vector<fs::path>& roots) { updates_.push_back(roots); };
        services_.codex = {};
        // Two measurement workers unless a test narrows this.
        services_.parallelism = [] { return 2u; };
        input_.cancellation = util::never_cancelled();
    }

    // Clears the configured roots on every call, so an empty argument selects automatic discovery.
    // The catalog is copied again each time, so rules pushed onto rules_ after SetUp take effect.
    Result<ProjectArtifactPlan, std::string> plan(std::vector<fs::path> configured = {}) {
        input_.configured_roots.clear();
        for (const auto& root : configured) input_.configured_roots.push_back(root.string());
        input_.catalog = rules_;
        return build_project_artifact_plan(input_, services_);
    }

    // Paths of one rule's candidates in plan order. at() throws if the plan has fewer rules.
    std::vector<fs::path> candidate_paths(const ProjectArtifactPlan& plan, std::size_t rule) const {
        std::vector<fs::path> out;
        for (const auto& c : plan.rules.at(rule).candidates) out.push_back(c.path);
        return out;
    }

    test::TempDir dir_;
    fs::path base_, home_;
    // Services start as the system ones. Those SetUp does not replace, such as the marker search
    // and directory aggregation, touch the real sandbox.
    ProjectArtifactPlanServices services_ = system_project_artifact_plan_services();
    std::vector<fs::path> index_roots_;
    std::vector<std::vector<fs::path>> updates_;
    // node 0, cmake 1, gradle 2, python 3
    std::vector<CompiledProjectArtifactRule> rules_{
        make_rule("project.node", {"package.json"}, {"node_modules", ".next/cache"}),
        make_rule("project.cmake", {"CMakeLists.txt"}, {"build"}),
        make_rule("project.gradle", {"build.gradle"}, {"build", ".gradle"}),
        descendant_rule("project.python", {"setup.py"}, "__pycache__", 3)};
    ProjectArtifactPlanInput input_;
};

TEST_F(ArtifactPlanTest, AtMostThirtyTwoConfiguredRootsAndNoRootsGiveAnEmptyPlan) {
    std::vector<fs::path> roots;
    // Thirty-three roots, none of which exists. The refusal is kTooManyConfiguredRoots in both
    // modes, so the count is what is rejected, not the missing paths.
    for (int i = 0; i < 33; ++i) roots.push_back(base_ / ("missing" + std::to_string(i)));
    for (const bool deep : {false, true}) {
        input_.deep = deep;
        auto refused = plan(roots);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), kTooManyConfiguredRoots);
    }
    input_.deep = false;
    // Thirty-two roots are accepted. Because they are missing they give no roots or projects,
    // which is why the log says root_count=0.
    roots.pop_back();
    test::LogCapture log("info");
    auto empty = plan(roots);
    ASSERT_TRUE(empty) << empty.error();
    // The plan still has one entry per catalog rule, in catalog order, each with no candidates.
    ASSERT_EQ(empty->rules.size(), rules_.size());
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        EXPECT_EQ(empty->rules[i].rule.id, rules_[i].id);
        EXPECT_TRUE(empty->rules[i].candidates.empty());
    }
    EXPECT_FALSE(empty->incomplete);
    // When no project is found, the index is not updated at all.
    EXPECT_TRUE(updates_.empty());
    EXPECT_EQ(log.matching({"project_artifact_plan_built", "root_mode=explicit", "root_count=0", "project_count=0",
                            "candidate_count=0", "limited=false"})
                  .size(),
              1u);
}

TEST_F(ArtifactPlanTest, ConfiguredRootGivesEachRulesMeasuredBuildOutputsOnce) {
    const fs::path root = base_ / "src";
    make_file(root / "web" / "package.json");
    make_file(root / "web" / "node_modules" / "a" / "index.js", "abc");
    make_file(root / "web" / ".next" / "cache" / "c.bin", "12345");
    make_file(root / "web" / ".next" / "server" / "page.js", "keep");
    // Two rules naming one directory: one candidate, under the lower rule.
    make_file(root / "both" / "CMakeLists.txt");
    make_file(root / "both" / "build.gradle");
    make_file(root / "both" / "build" / "out.o", "1234567");
    make_file(root / "py" / "setup.py");
    make_file(root / "py" / "pkg" / "__pycache__" / "m.pyc", "01234567890");
    // Too deep: a/b/c/__pycache__ is four levels below py, past the rule's max depth of 3, while
    // pkg/__pycache__ is two.
    make_file(root / "py" / "a" / "b" / "c" / "__pycache__" / "too-deep.pyc", "x");
    // The descendant search does not enter node_modules, so this __pycache__ is never a candidate.
    make_file(root / "py" / "node_modules" / "x" / "__pycache__" / "not-searched.pyc", "x");
    // A project whose node_modules is empty gets no candidate: rule 0's list below holds only
    // web's outputs.
    make_file(root / "empty" / "package.json");
    fs::create_directories(root / "empty" / "node_modules");
#if !defined(_WIN32)
    make_file(base_ / "elsewhere" / "precious.js", "precious");
    make_file(root / "linked" / "package.json");
    // A node_modules that is a symlink to a directory outside the project is not a candidate
    // either.
    fs::create_directory_symlink(base_ / "elsewhere", root / "linked" / "node_modules");
#endif

    auto built = plan({root});
    ASSERT_TRUE(built) << built.error();
    EXPECT_FALSE(built->incomplete);
    // .next/cache comes before node_modules here, which is why candidates[1] below is
    // node_modules.
    EXPECT_SAME_PATHS(candidate_paths(*built, 0), root / "web" / ".next" / "cache", root / "web" / "node_modules");
    EXPECT_SAME_PATHS(candidate_paths(*built, 1), root / "both" / "build");
    // Gradle gets nothing: both/build went to cmake, the lower rule, and no .gradle exists.
    EXPECT_TRUE(built->rules[2].candidates.empty());
    EXPECT_SAME_PATHS(candidate_paths(*built, 3), root / "py" / "pkg" / "__pycache__");
    const auto& modules = built->rules[0].candidates[1];
    EXPECT_EQ(modules.project_root, root / "web");
    EXPECT_EQ(modules.bytes, 3u);
    EXPECT_EQ(modules.file_count, 1u);
    EXPECT_TRUE(modules.latest_modification_ms.has_value());
    EXPECT_FALSE(modules.measurement_incomplete);
    EXPECT_FALSE(modules.codex_checkout.has_value());
    // out.o's 7 bytes, measured once under cmake.
    EXPECT_EQ(built->rules[1].candidates[0].bytes, 7u);
    // Configured roots are remembered too, once per project: "both" is a project of two rules.
    ASSERT_EQ(updates_.size(), 1u);
#if defined(_WIN32)
    // The configured root plus the four projects web, both, py and empty. The symlinked project
    // adds a sixth where it is created.
    EXPECT_EQ(updates_[0].size(), 5u);
#else
    EXPECT_EQ(updates_[0].size(), 6u);
#endif
}

TEST_F(ArtifactPlanTest, ExclusionInsideABuildOutputSkipsItAndKeepsItsSibling) {
    const fs::path web = base_ / "src" / "web";
    make_file(web / "package.json");
    make_file(web / "node_modules" / "keep" / "k.js", "k");
    make_file(web / ".next" / "cache" / "c.bin", "c");
    // Excluding a folder inside node_modules skips the whole node_modules as overlapping; it is
    // not measured minus the excluded part.
    input_.exclusions.roots = {web / "node_modules" / "keep"};
    test::LogCapture log("debug");
    auto built = plan({base_ / "src"});
    ASSERT_TRUE(built) << built.error();
    EXPECT_SAME_PATHS(candidate_paths(*built, 0), web / ".next" / "cache");
    EXPECT_EQ(log.matching({"project_artifact_candidate_skipped", "rule_id=project.node", "node_modules",
                            "reason=excludedFolderOverlap"})
                  .size(),
              1u);
}

// An entry a person authored inside a build output keeps it out of every deletion: the plan still
// shows its size, marked incomplete, after a warning.
TEST_F(ArtifactPlanTest, AuthoredContentMakesACandidateIncomplete) {
    const fs::path app = base_ / "src" / "app";
    make_file(app / "package.json");
    // A .git entry inside the output is the authored entry that marks the candidate incomplete.
    make_file(app / "node_modules" / "vendored" / ".git" / "HEAD", "ref");
    make_file(app / "node_modules" / "vendored" / "index.js", "v");
    test::LogCapture log("warn");
    auto built = plan({base_ / "src"});
    ASSERT_TRUE(built) << built.error();
    ASSERT_EQ(built->rules[0].candidates.size(), 1u);
    EXPECT_TRUE(built->rules[0].candidates[0].measurement_incomplete);
    // Both files are still counted: HEAD and index.js give file_count 2.
    EXPECT_EQ(built->rules[0].candidates[0].file_count, 2u);
    // One warning names the protected entry and another reports one skipped entry for the rule.
    EXPECT_EQ(log.matching({"project_artifact_preview_limited", "reason=authoredContentOrUnknown",
                            "protected authored entry: .git"})
                  .size(),
              1u);
    EXPECT_EQ(log.matching({"project_artifact_measurement_incomplete", "rule_id=project.node", "skipped_count=1"}).size(),
              1u);
}

TEST_F(ArtifactPlanTest, CancelledBeforeTheWalksLeavesTheIndexAndMarksThePlanIncomplete) {
    make_file(base_ / "src" / "app" / "package.json");
    make_file(base_ / "src" / "app" / "node_modules" / "a.js");
    // The check reports cancelled from the start. The plan is still a success, but it is
    // incomplete, has no candidates, and leaves the index untouched.
    input_.cancellation = [] { return true; };
    auto built = plan({base_ / "src"});
    ASSERT_TRUE(built) << built.error();
    EXPECT_TRUE(built->incomplete);
    EXPECT_TRUE(updates_.empty());
    for (const auto& rule : built->rules) EXPECT_TRUE(rule.candidates.empty());
}

TEST_F(ArtifactPlanTest, CancelledDuringMeasurementDropsEveryCandidateFromTheFirstUnmeasured) {
    for (const char* name : {"a", "b", "c"}) make_file(base_ / "src" / name / "node_modules" / "x.js", "x");
    for (const char* name : {"a", "b", "c"}) make_file(base_ / "src" / name / "package.json");
    // Shared, so the wrapped aggregate and the cancellation check read and write one flag from any
    // thread.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    input_.cancellation = [cancelled] { return cancelled->load(); };
    // With one worker the drafts are measured one after another, so only the first finishes before
    // the flag is raised.
    services_.parallelism = [] { return 1u; };
    const auto real = services_.aggregation.platform_aggregate;
    services_.aggregation.platform_aggregate = [real, cancelled](const fs::path& d, const util::CancellationCheck& c,
                                                                 const platform::DirectoryAggregateProgress& p,
                                                                 const platform::DirectoryAggregateNamePredicate& n) {
        // Measures with a never-cancelled check so this draft completes, then raises the flag for
        // every draft after it.
        auto answer = real(d, util::never_cancelled(), p, n);
        cancelled->store(true);
        (void)c;
        return answer;
    };
    auto built = plan({base_ / "src"});
    ASSERT_TRUE(built) << built.error();
    EXPECT_TRUE(built->incomplete);
    // Only a's output survives. b and c, from the first unmeasured draft on, are dropped rather
    // than kept unmeasured.
    EXPECT_SAME_PATHS(candidate_paths(*built, 0), base_ / "src" / "a" / "node_modules");
    // The walks finished before the cancellation: the index learned the projects.
    EXPECT_EQ(updates_.size(), 1u);
}

// In the automatic modes the assistant's checkouts are walked too; a candidate in one carries it.
// A home that overlaps the exclusions is left alone.
TEST_F(ArtifactPlanTest, CodingAssistantCheckoutsAreWalkedAndMarkTheirCandidates) {
    const fs::path codex_home = base_ / "codex";
    const fs::path checkout = codex_home / "worktrees" / "g1" / "repo";
    make_file(checkout / "package.json");
    make_file(checkout / "node_modules" / "x.js", "x");
    make_file(home_ / "code" / "site" / "package.json");
    make_file(home_ / "code" / "site" / "node_modules" / "y.js", "y");
    std::vector<fs::path> owner_queries;
    std::vector<std::optional<fs::path>> owner_homes;
    // Checks that the assistant home is passed through as given and returns one checkout.
    services_.codex.discover_checkouts = [&](const fs::path& home, const util::CancellationCheck&)
        -> Result<std::vector<fs::path>, std::string> {
        EXPECT_EQ(home, codex_home);
        return std::vector<fs::path>{checkout};
    };
    // Records each ownership query. Answering with no owner means site is not claimed by any
    // checkout.
    services_.codex.find_owned_checkout = [&](const fs::path& path, const std::optional<fs::path>& home) {
        owner_queries.push_back(path);
        owner_homes.push_back(home);
        return std::optional<fs::path>{};
    };
    input_.codex_home = codex_home;
    test::LogCapture log("info");
    // No configured roots means automatic mode, which walks the home and the discovered checkouts.
    auto built = plan();
    ASSERT_TRUE(built) << built.error();
    ASSERT_EQ(built->rules[0].candidates.size(), 2u);
    // The checkout's candidate comes first and carries the checkout from discovery;
    // find_owned_checkout is never asked about it.
    const auto& in_checkout = built->rules[0].candidates[0];
    EXPECT_EQ(in_checkout.path, checkout / "node_modules");
    EXPECT_EQ(in_checkout.codex_checkout, checkout);
    EXPECT_FALSE(built->rules[0].candidates[1].codex_checkout.has_value());
    // Only the project outside the checkout is queried, and the query gets the assistant home.
    EXPECT_SAME_PATHS(owner_queries, home_ / "code" / "site");
    EXPECT_EQ(owner_homes, std::vector<std::optional<fs::path>>{codex_home});
    EXPECT_EQ(log.matching({"codex_worktrees_discovered", "checkout_count=1"}).size(), 1u);

    // Excluding the worktrees keeps the checkout from being walked. Later ownership queries then
    // get no home.
    input_.exclusions.roots = {codex_home / "worktrees"};
    auto excluded = plan();
    ASSERT_TRUE(excluded) << excluded.error();
    EXPECT_SAME_PATHS(candidate_paths(*excluded, 0), home_ / "code" / "site" / "node_modules");
    EXPECT_FALSE(owner_homes.back().has_value());
}

TEST_F(ArtifactPlanTest, IndexedProjectsJoinWithoutADescendantSearch) {
    make_file(home_ / "code" / "site" / "package.json");
    make_file(home_ / "code" / "site" / "node_modules" / "y.js", "y");
    // Found by no walk (the marker search reports nothing), only through the index.
    make_file(home_ / "code" / "old" / "setup.py");
    make_file(home_ / "code" / "old" / "pkg" / "__pycache__" / "m.pyc", "m");
    make_file(home_ / "code" / "old" / "package.json");
    make_file(home_ / "code" / "old" / "node_modules" / "z.js", "z");
    const auto real = services_.platform.find_project_markers;
    // Wraps the real marker search and swallows markers whose directory is named old. That project
    // is then reachable only through the index.
    services_.platform.find_project_markers = [&](const platform::ProjectMarkerSearch& search) {
        auto narrowed = search;
        auto forward = search.on_marker;
        narrowed.on_marker = [&, forward](const fs::path& marker) -> Result<void, std::string> {
            // Returning success drops the marker without ending the search.
            if (marker.parent_path().filename() == "old") return {};
            return forward(marker);
        };
        return real(narrowed);
    };
    index_roots_ = {home_ / "code" / "old"};
    auto built = plan();
    ASSERT_TRUE(built) << built.error();
    EXPECT_SAME_PATHS(candidate_paths(*built, 0), home_ / "code" / "old" / "node_modules",
                      home_ / "code" / "site" / "node_modules");
    // old's __pycache__ is still absent: an indexed project gets its direct outputs but no
    // descendant search.
    EXPECT_TRUE(built->rules[3].candidates.empty());
}

// A directory that matches two rules gives both rules' build outputs on the first scan, and the
// same again once the root index knows it, in every discovery mode.
TEST_F(ArtifactPlanTest, ProjectOfTwoRulesGivesBothRulesOutputsOnEveryScanInEveryMode) {
    auto mobile = make_rule("project.mobile", {"package.json"}, {"android/build"});
    // mobile shares node's marker but also needs an android path, so app matches both rules.
    mobile.match.relative_paths_any = {"android"};
    rules_.push_back(mobile);
    const fs::path app = home_ / "code" / "app";
    make_file(app / "package.json");
    make_file(app / "node_modules" / "a.js", "a");
    make_file(app / "android" / "build" / "b.bin", "bb");
    // The system drive and the one solid-state volume are the sandbox, so deep mode's volume list
    // stays inside it.
    services_.platform.system_drive_root = [this] { return base_; };
    services_.platform.list_volumes = [this]() -> Result<std::vector<platform::VolumeInfo>, platform::PlatformError> {
        platform::VolumeInfo volume;
        volume.mount_point = platform::platform_display_path(base_);
        volume.device_class = platform::VolumeDeviceClass::SolidState;
        return std::vector<platform::VolumeInfo>{volume};
    };
    struct Mode {
        const char* name;
        bool deep;
        std::vector<fs::path> configured;
    };
    for (const Mode& mode : {Mode{"standard", false, {}}, Mode{"explicit", false, {home_ / "code"}},
                             Mode{"deep", true, {}}}) {
        input_.deep = mode.deep;
        // Each mode starts from an empty index and no recorded updates.
        index_roots_.clear();
        updates_.clear();
        for (const char* scan : {"first", "second"}) {
            SCOPED_TRACE(std::string(mode.name) + ", " + scan + " scan");
            auto built = plan(mode.configured);
            ASSERT_TRUE(built) << built.error();
            EXPECT_SAME_PATHS(candidate_paths(*built, 0), app / "node_modules");
            EXPECT_SAME_PATHS(candidate_paths(*built, 4), app / "android" / "build");
            // Every scan in every mode makes exactly one index update.
            ASSERT_EQ(updates_.size(), 1u);
            // Feeds this scan's update back as the index, so the second scan finds app as an
            // indexed project.
            index_roots_ = updates_.back();
            updates_.clear();
        }
    }
}

TEST(ArtifactDrafts, ShallowDraftsWinAndEqualPathsKeepTheLowestRule) {
    const fs::path r = fs::path("/r");
    std::vector<ArtifactDraft> drafts{{r, r / "a" / "node_modules" / "b" / "node_modules", 0},
                                      {r, r / "build", 2},
                                      {r, r / "a" / "node_modules", 0},
                                      {r, r / "build", 1},
                                      {r, r / "a" / "node_modules_x", 0}};
    // Two drafts are dropped: build under rule 2, which duplicates rule 1's path, and the
    // node_modules nested in a/node_modules. node_modules_x is a sibling, not nested. The three
    // left are sorted shallow first.
    EXPECT_EQ(order_and_suppress_nested_drafts(drafts), 2u);
    ASSERT_EQ(drafts.size(), 3u);
    EXPECT_EQ(drafts[0].artifact_path, r / "build");
    EXPECT_EQ(drafts[0].rule_index, 1u);
    EXPECT_EQ(drafts[1].artifact_path, r / "a" / "node_modules");
    EXPECT_EQ(drafts[2].artifact_path, r / "a" / "node_modules_x");
}

TEST(ArtifactMeasurement, WorkerCountIsTheSmallestOfFourTheDraftsAndTheProcessors) {
    struct Case {
        std::size_t drafts;
        unsigned parallelism;
        std::size_t expected;
    };
    // Zero drafts need no workers. Ten drafts are capped at four, or at three processors. A
    // reported parallelism of 0 is treated as 2.
    for (const auto& c : {Case{0, 8, 0}, Case{1, 8, 1}, Case{10, 8, 4}, Case{10, 3, 3}, Case{10, 0, 2}}) {
        EXPECT_EQ(artifact_measurement_worker_count(c.drafts, c.parallelism), c.expected)
            << c.drafts << " " << c.parallelism;
    }
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
