/*
 * Checks the list steps that turn volumes, candidate paths and stored roots into the project roots
 * the discovery scans. These steps pick automatic roots from volumes, drop excluded, hidden,
 * system and skipped directories, split candidates by scan root, order roots by depth, and keep
 * only the stored roots that still exist within scope. Paths are built from per-platform constants
 * and compared by path key through EXPECT_SAME_PATHS.
 */
#include "core/cleanup/cleaners/project_artifacts/discovery_root_lists.hpp"

#include <gtest/gtest.h>

#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
const fs::path kUsers = L"C:\\Users\\me";
const fs::path kData = L"D:\\src";
#else
const fs::path kUsers = "/home/me";
const fs::path kData = "/data/src";
#endif

// Builds a VolumeInfo with only the mount point and device class set, leaving every other field at
// its default.
platform::VolumeInfo volume(std::string mount, platform::VolumeDeviceClass device_class) {
    platform::VolumeInfo info;
    info.mount_point = std::move(mount);
    info.device_class = device_class;
    return info;
}

TEST(DiscoveryRootLists, AutomaticRootEntriesKeepFixedVolumesInOrder) {
    using C = platform::VolumeDeviceClass;
    // Removable and network volumes are dropped; unknown, solid-state and rotational ones stay in
    // input order, not sorted by drive letter.
    const auto roots = collect_automatic_root_entries(
        {volume("E:\\", C::Removable), volume("F:\\", C::Unknown), volume("C:\\", C::SolidState),
         volume("N:\\", C::Network), volume("D:\\", C::Rotational)});
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0], fs::path("F:\\"));
    EXPECT_EQ(roots[1], fs::path("C:\\"));
    EXPECT_EQ(roots[2], fs::path("D:\\"));
}

TEST(DiscoveryRootLists, ExclusionsAndCandidateFilters) {
    CleanupExclusions exclusions;
    exclusions.roots = {kData / "kept"};
    exclusions.derived_roots = {kUsers / "vault"};
    // A path equal to or below an exclusion root or a derived root is dropped; kData stays even
    // though an exclusion lies below it.
    const auto outside = retain_project_paths_outside_exclusions(
        {kData, kData / "kept", kData / "kept" / "inner", kUsers / "vault" / "x", kUsers / "app"}, exclusions);
    EXPECT_SAME_PATHS(outside, kData, kUsers / "app");
    // True only when an exclusion lies strictly below the path: kData holds kept, but kept itself
    // does not count.
    EXPECT_TRUE(path_contains_exclusion(exclusions, kData));
    EXPECT_FALSE(path_contains_exclusion(exclusions, kData / "kept"));

    const std::vector<fs::path> app_data{kUsers / "AppData" / "Local"};
    // The hidden .cache and AppData, which holds the app-data directory, are dropped, while a path
    // inside the app-data directory is kept.
    const auto candidates = filter_project_candidate_paths(
        {kUsers / ".cache", kUsers / "AppData", kUsers / "AppData" / "Local" / "x", kUsers / "src"}, app_data);
    EXPECT_SAME_PATHS(candidates, kUsers / "AppData" / "Local" / "x", kUsers / "src");

    // System names are matched ignoring case and by whole name: library, Applications and the
    // hidden .cache go, while libraries stays.
    EXPECT_SAME_PATHS(retain_project_dirs_outside_system_names(
                          {kData / "library", kData / "libraries", kUsers / ".cache", kUsers / "Applications"}),
                      kData / "libraries");

    std::vector<fs::path> out{kUsers / "src"};
    // The directories that pass are appended after out's existing entry, in input order; Users,
    // WINDOWS in any case, usr and .git are skipped.
    retain_unskipped_directories(out, {kData / "Users", kData / "WINDOWS", kData / "usr", kData / ".git",
                                       kData / "src", kData / "binaries"});
    EXPECT_SAME_PATHS(out, kUsers / "src", kData / "src", kData / "binaries");
}

TEST(DiscoveryRootLists, SplittingCandidatesByVolume) {
    const std::vector<fs::path> candidates{kUsers / "src", kData / "a", kData, kUsers / "b"};
    const std::vector<fs::path> others{kData};
    // Drops candidates equal to or below any of the other roots, keeping the rest in input order.
    EXPECT_SAME_PATHS(collect_projects_from_markers(candidates, others), kUsers / "src", kUsers / "b");
    // Keeps candidates equal to or below the given root, in input order.
    EXPECT_SAME_PATHS(collect_projects_within_roots(candidates, kData), kData / "a", kData);
    // Only the candidate equal to the given root is removed; its ancestor kData stays.
    EXPECT_SAME_PATHS(collect_other_project_roots(candidates, kData / "a"), kUsers / "src", kData, kUsers / "b");
#if defined(_WIN32)
    // The Windows comparison ignores case and a trailing separator, so both spellings of C:\\A are
    // removed.
    EXPECT_SAME_PATHS(collect_other_project_roots(std::vector<fs::path>{L"C:\\A", L"c:\\a\\", L"D:\\B"}, L"C:\\A"), L"D:\\B");
#endif
}

TEST(DiscoveryRootLists, ShallowRootsFirstThenKeyThenInputOrder) {
    std::vector<fs::path> roots{kData / "b" / "c", kData / "b", kData / "a", kUsers, kData / "a"};
    // Orders by path depth, then by path key, keeping repeats. On Windows kUsers and kData/a tie
    // in depth and sort by key, while on POSIX kUsers is shallower.
    sort_roots_shallow_first(roots);
    EXPECT_SAME_PATHS(roots, kUsers, kData / "a", kData / "a", kData / "b", kData / "b" / "c");
}

TEST(DiscoveryRootLists, EligibleStoredRoots) {
    test::TempDir dir;
    // The scope is made link-free because kept roots come back in canonical form and are compared
    // by key.
    const fs::path scope = testing_support::canonical_dir(dir.path());
    fs::create_directories(scope / "app");
    fs::create_directories(scope / "web" / "node_modules" / "pkg");
    fs::create_directories(scope / "vault" / "x");
    CleanupExclusions exclusions;
    exclusions.roots = {scope / "vault"};
    const std::vector<fs::path> scopes{scope};
    // Of the four stored roots only app survives: missing does not exist, pkg lies below an
    // artifact name, and vault/x lies below an exclusion.
    const auto kept = collect_eligible_project_roots(
        {scope / "app", scope / "missing", scope / "web" / "node_modules" / "pkg", scope / "vault" / "x"}, exclusions,
        scopes, {"node_modules"}, system_discovery_file_system());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_SAME_PATHS(std::vector<fs::path>{kept[0].path}, scope / "app");
    // Kept roots carry the directory's modification time in Unix milliseconds, which is nonzero
    // for a freshly made directory.
    EXPECT_GT(kept[0].modified_unix_ms, 0u);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
