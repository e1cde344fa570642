#include "platform/package_source_revision.hpp"

#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "platform/bounded_directory_listing.hpp"
#include "platform/directory_listing.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

class RevisionLayout : public ::testing::Test {
protected:
    RevisionLayout() {
        locations_.scoop_roots = {{dir_.path() / "scoop", ScoopScope::CurrentUser}};
        locations_.chocolatey_root = dir_.path() / "chocolatey";
        locations_.steam_root = dir_.path() / "Steam";
        fs::create_directories(dir_.path() / "scoop" / "apps" / "git");
        fs::create_directories(dir_.path() / "Steam" / "steamapps");
        test::write_file_with_parents(dir_.path() / "scoop" / "apps" / "git" / "deep.txt", "1");
    }
    std::string revision() const { return compute_package_source_revision(locations_); }

    test::TempDir dir_;
    PackageSourceLocations locations_;
};

TEST_F(RevisionLayout, WatchedPaths) {
    test::write_file_with_parents(dir_.path() / "Steam" / "steamapps" / "libraryfolders.vdf",
                     "\"path\" \"" + util::path_text_lossy(dir_.path() / "Library") + "\"\n");
    const auto watched = package_source_watched_paths(locations_);
    ASSERT_EQ(watched.size(), 5u);
    for (const fs::path& expected :
         {dir_.path() / "scoop" / "apps", dir_.path() / "Steam" / "steamapps" / "libraryfolders.vdf",
          dir_.path() / "Steam" / "steamapps", dir_.path() / "Library" / "steamapps", dir_.path() / "chocolatey" / "lib"}) {
        EXPECT_NE(std::find(watched.begin(), watched.end(), expected), watched.end()) << expected;
    }
    EXPECT_TRUE(std::is_sorted(watched.begin(), watched.end(), [](const fs::path& a, const fs::path& b) {
        return platform_path_key(a) < platform_path_key(b);
    }));
}

TEST_F(RevisionLayout, ChangesWithThePackagesAndOnlyThen) {
    const std::string first = revision();
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(revision(), first);
    // A file rewritten below the listed level leaves the listed entries as they were.
    test::write_file_with_parents(dir_.path() / "scoop" / "apps" / "git" / "deep.txt", "2");
    EXPECT_EQ(revision(), first);
    fs::create_directories(dir_.path() / "scoop" / "apps" / "7zip");
    const std::string added = revision();
    EXPECT_NE(added, first);
    fs::create_directories(dir_.path() / "chocolatey" / "lib");
    const std::string chocolatey = revision();
    EXPECT_NE(chocolatey, added);  // "missing" became a directory
    EXPECT_EQ(revision(), chocolatey);

    locations_.steam_root.reset();
    EXPECT_NE(revision(), chocolatey);
}

TEST(BoundedDirectoryListing, StopsAtTheLimitAndLowersNames) {
    const test::TempDir dir;
    test::write_file_with_parents(dir.path() / "Git", "12345");
    for (int i = 0; i < 20; ++i) fs::create_directories(dir.path() / ("d" + std::to_string(i)));
    const auto some = list_directory_entries(dir.path(), 7);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->size(), 7u);
    const auto all = collect_directory_listing(dir.path());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 21u);
    const auto git = std::find_if(all->begin(), all->end(), [](const auto& entry) { return entry.name == "git"; });
    ASSERT_NE(git, all->end());
    EXPECT_EQ(git->size, 5u);
    EXPECT_GT(git->modified, ListingNanoseconds(0));
    EXPECT_FALSE(list_directory_entries(dir.path() / "Git", 10));   // a file
    EXPECT_FALSE(list_directory_entries(dir.path() / "none", 10));  // missing
}

}  // namespace
}  // namespace sorrelbay::platform
