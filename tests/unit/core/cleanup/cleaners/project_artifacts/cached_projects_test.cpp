/*
 * Exercises collect_cached_projects, which rechecks roots remembered in an index against the
 * rules, and limit_standard_projects, which trims walk matches to the newest roots. The fixture
 * scans home/code with node_modules and cache as artifact names and two rules: node found by the
 * marker name package.json, dotnet by the .csproj suffix alone. Exclusions are held by pointer to
 * a fixture field, so a case can change them between calls. The cases show which stored roots get
 * checked, how many of them, and how the limit ranks roots by last write time while keeping
 * projects of an assistant checkout.
 */
#include "core/cleanup/cleaners/project_artifacts/cached_projects.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "core/cleanup/cleaners/project_artifacts/standard_project_limit.hpp"
#include "unit/core/cleanup/cleaners/ai_model_store/ai_model_test_support.hpp"
#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using testing_support::canonical_dir;
using testing_support::make_file;
using testing_support::make_rule;

// Last write `minutes` minutes after a fixed moment (through the system's own call on windows,
// where the library cannot set a directory's time under Wine).
void set_modified(const fs::path& path, int minutes) {
    // Every time is a fixed base plus `minutes`, so a larger argument means a newer root.
    ai_models::testing::set_time(path, std::chrono::seconds(1'600'000'000) + std::chrono::minutes(minutes));
}

class CachedProjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = canonical_dir(dir_.path());
        code_ = base_ / "home" / "code";
        fs::create_directories(code_);
        input_.scan_scopes = {code_};
        input_.artifact_names = {"node_modules", "cache"};
        // The input keeps a pointer, so later changes to exclusions_ reach every later collect()
        // call.
        input_.exclusions = &exclusions_;
        input_.cancellation = util::never_cancelled();
    }

    // Runs against the real file system, so markers, folders and links are what the sandbox really
    // holds.
    std::vector<ProjectMatch> collect() { return collect_cached_projects(rules_, input_, system_discovery_file_system()); }

    test::TempDir dir_;
    fs::path base_, code_;
    CleanupExclusions exclusions_;
    CachedProjectsInput input_;
    // node 0 (by name), dotnet 1 (by suffix only)
    std::vector<CompiledProjectArtifactRule> rules_{make_rule("project.node", {"package.json"}, {"node_modules"}),
                                                    make_rule("project.dotnet", {}, {"bin"}, {".csproj"})};
};

// Only app matches: api has just a suffix marker, dirmarker's package.json is a folder, the
// node_modules root lies inside an artifact, .hidden is hidden, outside is out of scope, vault is
// excluded and the second app is a duplicate.
TEST_F(CachedProjectsTest, OnlyEligibleStoredRootsAreCheckedAndMatchByMarkerName) {
    make_file(code_ / "app" / "package.json");
    make_file(code_ / "api" / "api.csproj");
    fs::create_directories(code_ / "dirmarker" / "package.json");
    make_file(code_ / "app" / "node_modules" / "dep" / "package.json");
    make_file(code_ / ".hidden" / "p" / "package.json");
    make_file(base_ / "outside" / "package.json");
    make_file(code_ / "vault" / "package.json");
    exclusions_.roots = {code_ / "vault"};
    std::vector<fs::path> roots{code_ / "app",     code_ / "api",  code_ / "dirmarker", code_ / "app" / "node_modules" / "dep",
                                code_ / ".hidden" / "p", base_ / "outside", code_ / "vault", code_ / "app"};
#if !defined(_WIN32)
    make_file(base_ / "real-package.json");
    fs::create_directories(code_ / "linkmarker");
    fs::create_symlink(base_ / "real-package.json", code_ / "linkmarker" / "package.json");
    roots.push_back(code_ / "linkmarker");
#endif
    input_.index_roots = roots;
    std::vector<fs::path> progressed;
    input_.progress = [&](const fs::path& p) { progressed.push_back(p); };
    test::LogCapture log("info");
    const auto matches = collect();
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].path, code_ / "app");
    EXPECT_EQ(matches[0].rule_position, 0u);
    EXPECT_EQ(matches[0].origin, kIndexMatchOrigin);
#if defined(_WIN32)
    // app, api and dirmarker are checked; on POSIX the symlinked marker root is checked too but
    // its link does not count as a marker.
    const char* checked = "checked_count=3";
#else
    const char* checked = "checked_count=4";
#endif
    // indexed_count counts every stored root, the duplicate included; the last log line is printed
    // on failure.
    EXPECT_EQ(log.matching({"project_artifact_cached_projects_checked", "indexed_count=" + std::to_string(roots.size()),
                            checked, "match_count=1"})
                  .size(),
              1u)
        << (log.lines().empty() ? "" : log.lines().back());
}

// Roots get times 0 to 192 minutes, so only p0, the oldest, falls outside the 192 newest that are
// checked.
TEST_F(CachedProjectsTest, OnlyTheNewestHundredNinetyTwoRootsAreChecked) {
    for (int i = 0; i < 193; ++i) {
        const fs::path project = code_ / ("p" + std::to_string(i));
        make_file(project / "package.json");
        set_modified(project, i);
        input_.index_roots.push_back(project);
    }
    const auto matches = collect();
    ASSERT_EQ(matches.size(), 192u);
    for (const auto& match : matches) EXPECT_NE(match.path, code_ / "p0");
}

// relative_paths_all needs every path (Assets) and relative_paths_any needs at least one (here
// Packages/manifest.json); an excluded path counts as absent, so excluding Packages and removing
// Assets each fail the match.
TEST_F(CachedProjectsTest, RelativePathsMustExistOutsideTheExclusions) {
    auto& unity = rules_[0];
    unity.match.relative_paths_all = {"Assets"};
    unity.match.relative_paths_any = {"Packages/manifest.json", "Other"};
    make_file(code_ / "game" / "package.json");
    fs::create_directories(code_ / "game" / "Assets");
    make_file(code_ / "game" / "Packages" / "manifest.json");
    input_.index_roots = {code_ / "game"};
    EXPECT_EQ(collect().size(), 1u);
    exclusions_.roots = {code_ / "game" / "Packages"};
    EXPECT_TRUE(collect().empty());
    exclusions_.roots.clear();
    fs::remove(code_ / "game" / "Assets");
    EXPECT_TRUE(collect().empty());
}

// 97 roots at 0 to 96 minutes plus a second match for p50 under rule 1; the limit keeps the 96
// newest roots and every match they hold, so dropping p0 leaves 97 matches.
TEST(StandardProjectLimit, KeepsTheNewestRootsAndEveryProjectOfACheckout) {
    test::TempDir dir;
    const fs::path base = canonical_dir(dir.path());
    std::vector<ProjectMatch> matches;
    for (int i = 0; i < 97; ++i) {
        const fs::path root = base / ("p" + std::to_string(i));
        fs::create_directories(root);
        set_modified(root, i);
        matches.push_back({root, 0, kWalkMatchOrigin});
    }
    matches.push_back({base / "p50", 1, kWalkMatchOrigin});
    const auto files = system_discovery_file_system();
    {
        // p1 to p96 is exactly 96 roots, which is within the limit: nothing is cut and nothing is
        // logged.
        auto ninety_six = std::vector<ProjectMatch>(matches.begin() + 1, matches.begin() + 97);
        test::LogCapture log("info");
        limit_standard_projects(ninety_six, {}, files);
        EXPECT_EQ(ninety_six.size(), 96u);
        EXPECT_TRUE(log.matching({"project_artifact_standard_projects_limited"}).empty());
    }
    auto all = matches;
    test::LogCapture log("info");
    limit_standard_projects(all, {}, files);
    EXPECT_EQ(all.size(), 97u);
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [&](const ProjectMatch& m) { return m.path == base / "p0"; }));
    EXPECT_EQ(log.matching({"project_artifact_standard_projects_limited", "discovered_root_count=97",
                            "retained_root_count=96", "retained_match_count=97"})
                  .size(),
              1u);

    // The oldest root lies in the assistant's checkout: it stays beside the 96 newest.
    auto guarded = matches;
    // A root inside a listed checkout is kept beyond the 96 newest, giving 98 matches with p0
    // placed first.
    const std::vector<fs::path> checkouts{base / "p0"};
    limit_standard_projects(guarded, checkouts, files);
    EXPECT_EQ(guarded.size(), 98u);
    EXPECT_EQ(guarded.front().path, base / "p0");
}

// p00 to p94 are newer; p95 and p96 share the oldest time, so one must go and the tie drops the
// later name, leaving p95 last.
TEST(StandardProjectLimit, EqualTimesCutTheLaterKey) {
    test::TempDir dir;
    const fs::path base = canonical_dir(dir.path());
    std::vector<ProjectMatch> matches;
    for (int i = 0; i < 97; ++i) {
        char name[8];
        // Zero-padded names make name order follow the index.
        std::snprintf(name, sizeof name, "p%02d", i);
        const fs::path root = base / name;
        fs::create_directories(root);
        set_modified(root, i < 95 ? 100 + i : 5);
        matches.push_back({root, 0, kWalkMatchOrigin});
    }
    limit_standard_projects(matches, {}, system_discovery_file_system());
    ASSERT_EQ(matches.size(), 96u);
    EXPECT_EQ(matches.back().path, base / "p95");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
