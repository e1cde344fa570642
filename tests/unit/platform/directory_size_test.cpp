// Directory size measurement on fixture trees: hard links counted once and only when every link is
// inside, links never followed, and any unreadable part giving no answer.

#include "platform/directory_size.hpp"

#include <gtest/gtest.h>

#include "support/sandbox.hpp"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace sorrelbay::platform {
namespace {

// The tree holds files of 10, 200, 3000 and 0 bytes across nested directories, so the total is
// 3210. An empty directory measures 0, whereas a regular file or a missing path as the root gives
// no value at all.
TEST(DirectorySize, CountsFilesOfTheWholeTree) {
    const test::TempDir root;
    const auto tree = root.path() / "tree";
    std::filesystem::create_directories(tree / "a" / "b");
    std::filesystem::create_directories(tree / "empty");
    test::write_file(tree / "one", std::string(10, 'x'));
    test::write_file(tree / "a" / "two", std::string(200, 'x'));
    test::write_file(tree / "a" / "b" / "three", std::string(3000, 'x'));
    test::write_file(tree / "a" / "b" / "zero", "");
    EXPECT_EQ(measure_directory_size(tree), std::optional<std::uint64_t>(3210));
    EXPECT_EQ(measure_directory_size(tree / "empty"), std::optional<std::uint64_t>(0));
    EXPECT_FALSE(measure_directory_size(tree / "one"));
    EXPECT_FALSE(measure_directory_size(tree / "missing"));
}

TEST(DirectorySize, EntryLimit) {
    const test::TempDir root;
    std::filesystem::create_directories(root.path() / "d");
    test::write_file(root.path() / "d" / "f1", "ab");
    test::write_file(root.path() / "d" / "f2", "cd");
    test::write_file(root.path() / "f3", "e");
    // Four entries: d, its two files and f3.
    EXPECT_EQ(measure_directory_size(root.path(), 4), std::optional<std::uint64_t>(5));
    // One entry over the limit gives no value rather than a partial sum.
    EXPECT_FALSE(measure_directory_size(root.path(), 3));
}

TEST(DirectorySize, HardLinksCountOnceAndOnlyWhenAllLinksAreInside) {
    const test::TempDir root;
    const auto tree = root.path() / "tree";
    std::filesystem::create_directories(tree / "sub");
    test::write_file(tree / "both", std::string(100, 'x'));
    std::filesystem::create_hard_link(tree / "both", tree / "sub" / "both-again");
    test::write_file(tree / "half", std::string(7, 'x'));
    std::filesystem::create_hard_link(tree / "half", root.path() / "outside");
    test::write_file(tree / "plain", std::string(5, 'x'));
    // "both" has both of its links inside the tree and is counted once, while "half" also has a
    // link outside the tree and is left out, so 100 + 5 = 105.
    EXPECT_EQ(measure_directory_size(tree), std::optional<std::uint64_t>(105));
}

#if !defined(_WIN32)
TEST(DirectorySize, LinksAreNeitherFollowedNorCounted) {
    const test::TempDir root;
    const auto tree = root.path() / "tree";
    const auto elsewhere = root.path() / "elsewhere";
    std::filesystem::create_directories(tree);
    std::filesystem::create_directories(elsewhere);
    test::write_file(elsewhere / "big", std::string(5000, 'x'));
    test::write_file(tree / "small", "abc");
    std::filesystem::create_directory_symlink(elsewhere, tree / "dir-link");
    std::filesystem::create_symlink(elsewhere / "big", tree / "file-link");
    // Both links point at a 5000-byte file, yet only the 3 bytes of "small" are counted.
    EXPECT_EQ(measure_directory_size(tree), std::optional<std::uint64_t>(3));
    EXPECT_FALSE(measure_directory_size(tree / "dir-link"));  // a link as the root gives nothing
}

TEST(DirectorySize, UnlistableSubdirectoryGivesNothing) {
    // An effective user id of 0 bypasses permission bits, so the locked directory would still list
    // and the check would mean nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root can list any directory";
    const test::TempDir root;
    const auto locked = root.path() / "tree" / "locked";
    std::filesystem::create_directories(locked);
    test::write_file(root.path() / "tree" / "file", "abc");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // The readable file alone does not produce a partial size; the unlistable directory makes the
    // whole answer empty.
    EXPECT_FALSE(measure_directory_size(root.path() / "tree"));
    // EXPECT_FALSE does not abort the test, so this restore still runs when the check fails,
    // leaving the tree listable again.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}
#endif

}  // namespace
}  // namespace sorrelbay::platform
