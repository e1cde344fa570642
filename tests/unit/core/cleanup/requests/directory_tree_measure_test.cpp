/*
 * Tests for measure_matching_directory_tree, which walks a tree and returns a DirectoryTreeMeasure
 * of bytes, files counted and entries skipped. Three optional predicates shape the walk: a skip
 * predicate cuts whole paths, a matcher judges each entry's facts, and an accept predicate gets
 * the final say on each file. Failures, links, mounts and special entries become skips instead of
 * errors. Hard-linked data is charged only when every link lies inside the measured roots, and
 * add() merges the measures of several roots of one rule.
 */
#include "core/cleanup/requests/directory_tree_measure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "support/sandbox.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;

// Passes the same path for both path arguments and an empty accept predicate, so each call below
// measures a tree from its own top.
DirectoryTreeMeasure measure(const fs::path& p, const MeasureMatcher& matcher = {}, const MeasureSkip& skip = {}) {
    return measure_matching_directory_tree(p, p, matcher, {}, skip);
}

TEST(DirectoryTreeMeasure, CountsFilesAndLeavesOutWhatItShould) {
    test::TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "sub" / "empty");
    fs::create_directories(root / "excluded");
    fs::create_directories(root / ".sorrelbay-delete-1-1");
    test::write_file(root / "ten", "0123456789");
    test::write_file(root / "sub" / "twenty", "01234567890123456789");
    test::write_file(root / "excluded" / "big", std::string(100, 'x'));
    test::write_file(root / ".sorrelbay-delete-1-1" / "target", std::string(50, 'x'));

    const MeasureSkip skip_excluded = [&](const fs::path& p) { return p == root / "excluded"; };
    // 30 bytes is ten (10) plus sub/twenty (20). excluded/big is cut by the predicate, and the
    // 50-byte file under the .sorrelbay-delete- directory is left out by the walk itself; neither
    // counts as a skip.
    EXPECT_EQ(measure(root, {}, skip_excluded), (DirectoryTreeMeasure{30, 2, 0}));
    const MeasureMatcher only_ten = [](const WalkedEntry&, const platform::EntryFacts& f) { return f.size == 10; };
    // The matcher keeps only the 10-byte file, so sub/twenty drops out too.
    EXPECT_EQ(measure(root, only_ten, skip_excluded), (DirectoryTreeMeasure{10, 1, 0}));
    // The accept predicate sees files only, after the matcher, with their name, depth and path.
    std::vector<fs::path> offered;
    const MeasureAccept record = [&](const WalkedEntry& entry, const platform::EntryFacts&) {
        EXPECT_EQ(entry.name, "ten");
        EXPECT_EQ(entry.depth, 1u);
        offered.push_back(entry.path.get());
        // Refusing here removes the file from the totals without counting it as a skip, as the
        // all-zero result shows.
        return false;
    };
    EXPECT_EQ(measure_matching_directory_tree(root, root, only_ten, record, skip_excluded), (DirectoryTreeMeasure{}));
    EXPECT_EQ(offered, std::vector<fs::path>{root / "ten"});
    // Deeper files: the depth counts from the root, the top name is the root's child holding them.
    std::vector<std::pair<std::uint64_t, fs::path>> seen;
    const MeasureAccept where = [&](const WalkedEntry& entry, const platform::EntryFacts&) {
        // depth is optional and top_name is a pointer that may be null, so both get fallbacks
        // before they are compared.
        seen.emplace_back(entry.depth.value_or(0), entry.top_name != nullptr ? *entry.top_name : fs::path("?"));
        EXPECT_EQ(entry.path.get().filename(), entry.name);
        return true;
    };
    EXPECT_EQ(measure_matching_directory_tree(root, root, {}, where, skip_excluded), (DirectoryTreeMeasure{30, 2, 0}));
    // The walk order is not fixed, so the pairs are sorted before the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, fs::path>>{{1, "ten"}, {2, "sub"}}));

    // A missing root yields an empty measure, not a skip.
    EXPECT_EQ(measure(root / "missing"), (DirectoryTreeMeasure{}));
    // A file given as the root is measured as a single file.
    EXPECT_EQ(measure(root / "ten"), (DirectoryTreeMeasure{10, 1, 0}));
    // An unchanged tree measures the same again.
    EXPECT_EQ(measure(root), measure(root));
}

TEST(DirectoryTreeMeasure, ListingFailuresAreSkippedAndSumsSaturate) {
    test::TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "denied");
    test::write_file(root / "denied" / "hidden", "abc");
    test::write_file(root / "a", "a");
    test::write_file(root / "b", "b");
    test::HookedDeletionFs hooked;
    // A directory opened below another carries no path: it is known by its identity.
    const auto denied = hooked.real.stat_path(root / "denied");
    ASSERT_TRUE(denied);
    // Only the listing of the denied directory fails; its file is then never seen, and the failure
    // counts as one skip.
    hooked.before_list = [&](const platform::DirectoryHandle& d) -> Result<void, platform::IoError> {
        if (d.identity == denied->identity) {
            return Unexpected(test::io_error(platform::IoErrorKind::PermissionDenied, "no"));
        }
        return {};
    };
    hooked.after_stat = [](const auto&, const auto&, platform::EntryFacts& f) -> Result<void, platform::IoError> {
        // Each file reports just over half the maximum, so the two sizes add to one past the
        // maximum. The sum must clamp at the maximum instead of wrapping to zero.
        if (f.type == platform::EntryType::File) f.size = std::numeric_limits<std::uint64_t>::max() / 2 + 1;
        return {};
    };
    // This overload takes the hooked filesystem as its first argument.
    const auto m = measure_matching_directory_tree(hooked, root, root, {}, {}, {});
    EXPECT_EQ(m.bytes, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(m.file_count, 2U);
    EXPECT_EQ(m.skipped_count, 1U);
}

#if !defined(_WIN32)

TEST(DirectoryTreeMeasure, LinksMountsAndSpecialEntriesAreSkippedNeverFollowed) {
    test::TempDir dir;
    const fs::path outside = dir.path() / "outside";
    const fs::path root = dir.path() / "root";
    fs::create_directories(outside);
    fs::create_directories(root);
    test::write_file(outside / "big", std::string(1000, 'x'));
    test::write_file(root / "one", "1");
    fs::create_symlink(outside / "big", root / "file-link");
    fs::create_directory_symlink(outside, root / "dir-link");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    // The file link, the directory link and the fifo give three skips. Only the one-byte file
    // counts, and the 1000-byte target outside the tree is never read.
    EXPECT_EQ(measure(root), (DirectoryTreeMeasure{1, 1, 3}));
    // A root that is itself a symlink is skipped, not followed.
    EXPECT_EQ(measure(root / "dir-link"), (DirectoryTreeMeasure{0, 0, 1}));

    const fs::path point = root / "mnt";
    fs::create_directories(point);
    // Bind mounts need privileges, so the test is skipped where mount fails.
    if (::mount(outside.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    }
    // The mount point adds a fourth skip, and its contents are not counted.
    EXPECT_EQ(measure(root), (DirectoryTreeMeasure{1, 1, 4}));
    ::umount2(point.c_str(), MNT_DETACH);
}

// Each level holds a file f of two bytes and a child directory d, so the tree has 600 files and
// 1200 bytes.
TEST(DirectoryTreeMeasure, DeepTreesAreMeasuredWithoutRecursion) {
    test::TempDir dir;
    constexpr int kDepth = 600;  // two descriptors a level would pass the usual limit of 1024
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDepth; ++i) {
        // Working through descriptors keeps each call relative, so no full path ever grows as long
        // as the tree is deep.
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::write(file, "xy", 2), 2);
        ::close(file);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    ::close(fd);
    EXPECT_EQ(measure(dir.path()), (DirectoryTreeMeasure{2 * kDepth, kDepth, 0}));
}

// A file linked twice inside the measured trees counts once, across the roots of one rule too;
// one whose data a link elsewhere keeps counts nothing.
TEST(DirectoryTreeMeasure, HardLinkedFilesCountOnceAndOnlyWithEveryLinkMeasured) {
    test::TempDir dir;
    const fs::path one = dir.path() / "one";
    const fs::path two = dir.path() / "two";
    fs::create_directories(one / "sub");
    fs::create_directories(two);
    test::write_file(one / "bin", std::string(100, 'b'));
    fs::create_hard_link(one / "bin", one / "sub" / "bin-again");
    test::write_file(one / "shared", std::string(40, 's'));
    fs::create_hard_link(one / "shared", two / "shared");
    test::write_file(one / "stored", std::string(7, 't'));
    fs::create_hard_link(one / "stored", dir.path() / "store");

    // There are four links in the tree: bin, sub/bin-again, shared and stored. Only bin's 100
    // bytes count, once. The other links of shared and stored lie outside the tree, so those files
    // add to the count but charge no bytes.
    EXPECT_EQ(measure(one), (DirectoryTreeMeasure{100, 4, 0}));
    // The file's other link, bin, lies outside this root, so it counts as a file with 0 bytes.
    EXPECT_EQ(measure(one / "sub" / "bin-again"), (DirectoryTreeMeasure{0, 1, 0}));
    DirectoryTreeMeasure both = measure(one);
    both.add(measure(two));
    // With two measured as well, shared's second link is counted, and all its links are now
    // inside. Bytes become 100 + 40 and files 4 + 1.
    EXPECT_EQ(both, (DirectoryTreeMeasure{140, 5, 0}));
}

#endif

}  // namespace
}  // namespace sorrelbay::core::cleanup
