/*
 * Tests find_project_markers and its facade platform_find_project_markers, which walk a directory
 * tree from a root, pass each file whose name or suffix matches to on_marker, report each
 * directory visit to on_directory, and prune skipped and hidden directories. A result carries
 * marker, file and directory counts, or an error whose kind tells a callback failure, an
 * unreadable root or cancellation apart.
 */
#include "platform/project_markers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/facade_walks.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

// Gathers what the callbacks report, so the test can compare it with the counts in the result.
struct Collected {
    std::set<fs::path> markers;
    std::vector<ProjectMarkerDirectoryVisit> visits;
};

// Names, suffix and skipped name are spelled in a different case from the files in make_tree, so
// the expected matches show the comparison ignores case.
ProjectMarkerSearch search_in(const fs::path& root, Collected& out) {
    ProjectMarkerSearch search;
    search.root = root;
    search.marker_names = {"Cargo.toml", "package.json"};
    search.marker_suffixes = {".CSPROJ"};
    search.skipped_directory_names = {"Node_Modules"};
    search.cancellation = util::never_cancelled();
    // Returning an empty result lets the walk go on; an error from here ends it.
    search.on_marker = [&out](const fs::path& p) -> Result<void, std::string> {
        out.markers.insert(p);
        return {};
    };
    search.on_directory = [&out](const ProjectMarkerDirectoryVisit& v) { out.visits.push_back(v); };
    return search;
}

// Lays out one marker per kind (name, suffix) plus decoys: a package.json under node_modules, a
// Cargo.toml under hidden .git, and plain files that match nothing.
void make_tree(const fs::path& root) {
    fs::create_directories(root / "rust" / "src");
    test::write_file(root / "rust" / "CARGO.TOML", "");
    test::write_file(root / "rust" / "src" / "main.rs", "");
    fs::create_directories(root / "web" / "node_modules" / "dep");
    test::write_file(root / "web" / "package.json", "");
    test::write_file(root / "web" / "node_modules" / "dep" / "package.json", "");
    fs::create_directories(root / ".git");
    test::write_file(root / ".git" / "Cargo.toml", "");
    fs::create_directories(root / "net");
    test::write_file(root / "net" / "App.csproj", "");
    test::write_file(root / "readme.md", "");
}

TEST(ProjectMarkers, FindsNamesAndSuffixesAndPrunesSkippedAndHiddenDirectories) {
    test::TempDir tmp;
    make_tree(tmp.path());
    Collected got;
    const auto result = platform_find_project_markers(search_in(tmp.path(), got));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const std::set<fs::path> expected = {tmp.path() / "rust" / "CARGO.TOML", tmp.path() / "web" / "package.json",
                                         tmp.path() / "net" / "App.csproj"};
    EXPECT_EQ(got.markers, expected);
    // node_modules and .git are counted as directories but not entered, so their files add neither
    // markers nor file counts.
    EXPECT_EQ(result->marker_count, 3u);
    // Files: CARGO.TOML, main.rs, package.json, App.csproj, readme.md.
    EXPECT_EQ(result->file_count, 5u);
    // Directories seen: rust, src, web, node_modules, .git, net.
    EXPECT_EQ(result->directory_count, 6u);
    // The per-visit file counts add up to the total, so each counted file belongs to exactly one
    // visit.
    std::uint64_t visited_files = 0;
    for (const auto& v : got.visits) visited_files += v.file_count;
    EXPECT_EQ(visited_files, result->file_count);
}

TEST(ProjectMarkers, DepthZeroLooksOnlyAtTheRoot) {
    test::TempDir tmp;
    make_tree(tmp.path());
    Collected got;
    auto search = search_in(tmp.path(), got);
    // Depth 0 reads only the root's entries: readme.md is the one file and rust, web, .git and net
    // are counted without being entered, so no marker is found.
    search.max_depth = 0;
    const auto result = find_project_markers(search);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->marker_count, 0u);
    EXPECT_EQ(result->file_count, 1u);
    EXPECT_EQ(result->directory_count, 4u);
}

TEST(ProjectMarkers, ErrorsPassThrough) {
    test::TempDir tmp;
    make_tree(tmp.path());
    Collected got;
    auto search = search_in(tmp.path(), got);
    // A failing on_marker ends the walk with kind Callback and its own message passed through
    // unchanged.
    search.on_marker = [](const fs::path&) -> Result<void, std::string> { return Unexpected(std::string("stop")); };
    const auto callback = find_project_markers(search);
    ASSERT_FALSE(callback.has_value());
    EXPECT_EQ(callback.error().kind, ProjectMarkerError::Kind::Callback);
    EXPECT_EQ(callback.error().message, "stop");

    search = search_in(tmp.path() / "missing", got);
    const auto missing = find_project_markers(search);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ProjectMarkerError::Kind::RootUnreadable);
    EXPECT_TRUE(missing.error().message.starts_with("unable to enumerate project scan root: "));
    // Either os error 2 or os error 3 is accepted, since the platforms report a missing directory
    // with different codes.
    EXPECT_TRUE(missing.error().message.ends_with("(os error 2)") || missing.error().message.ends_with("(os error 3)"))
        << missing.error().message;

    search = search_in(tmp.path(), got);
    int calls = 0;
    // The check answers false for its first five calls and true from the sixth, so cancellation
    // strikes partway through the walk.
    search.cancellation = [&] { return ++calls > 5; };
    const auto cancelled = find_project_markers(search);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, ProjectMarkerError::Kind::Cancelled);
}

#if !defined(_WIN32)
// Both a directory link and a file link named like a marker are skipped altogether, so nothing
// outside the root is reached and every count stays 0.
TEST(ProjectMarkers, LinksAreNeitherCountedNorFollowed) {
    test::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    const fs::path outside = tmp.path() / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    test::write_file(outside / "package.json", "");
    fs::create_directory_symlink(outside, root / "linked");
    fs::create_symlink(outside / "package.json", root / "package.json");
    Collected got;
    const auto result = find_project_markers(search_in(root, got));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->marker_count, 0u);
    EXPECT_EQ(result->file_count, 0u);
    EXPECT_EQ(result->directory_count, 0u);
}
#endif

}  // namespace
}  // namespace sorrelbay::platform
