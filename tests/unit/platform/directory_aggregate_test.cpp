#include "platform/directory_aggregate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <vector>
#include <string>

#include "support/sandbox.hpp"
#include "support/scoped_mount.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#endif

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

struct Expected {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Writes a file of `size` bytes and adds it to the expected totals of its group.
void put(const fs::path& path, std::size_t size, Expected& group) {
    fs::create_directories(path.parent_path());
    test::write_file(path, std::string(size, 'x'));
    ++group.files;
    group.bytes += size;
}

DirectoryAggregateResult aggregate(const fs::path& root, DirectoryAggregateMode mode = DirectoryAggregateMode::cleanup,
                                   util::CancellationCheck cancel = util::never_cancelled(),
                                   DirectoryAggregateNamePredicate predicate = {}) {
    return aggregate_directory(root, mode, cancel, {}, predicate ? predicate : [](std::string_view) { return false; });
}

TEST(DirectoryAggregate, CountsRootFilesAndEachSubtreeExactly) {
    test::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    Expected own, alpha, beta;
    put(root / "a.bin", 10, own);
    put(root / "b.bin", 0, own);
    put(root / "alpha" / "one.txt", 100, alpha);
    put(root / "alpha" / "deep" / "er" / "two.txt", 12345, alpha);
    put(root / "alpha" / "deep" / "three.txt", 7, alpha);
    for (int i = 0; i < 50; ++i) put(root / "beta" / ("d" + std::to_string(i % 5)) / ("f" + std::to_string(i)), i, beta);
    fs::create_directories(root / "empty" / "still" / "empty");

    std::uint64_t progress_files = 0, progress_bytes = 0;
    const auto result = aggregate_directory(
        root, DirectoryAggregateMode::cleanup, util::never_cancelled(),
        [&](const fs::path&, std::uint64_t files, std::uint64_t bytes) {
            progress_files += files;
            progress_bytes += bytes;
        },
        [](std::string_view) { return false; });
    ASSERT_TRUE(result.has_value()) << result.error().message;

    std::map<fs::path, DirectoryAggregateEntry> by_path;
    for (const auto& e : result->entries) by_path[e.path] = e;
    ASSERT_EQ(result->entries.size(), 3u);  // "empty" holds no file and is left out
    EXPECT_EQ(result->entries.front().path, root);
    EXPECT_EQ(by_path[root].file_count, own.files);
    EXPECT_EQ(by_path[root].bytes, own.bytes);
    EXPECT_EQ(by_path[root / "alpha"].file_count, alpha.files);
    EXPECT_EQ(by_path[root / "alpha"].bytes, alpha.bytes);
    EXPECT_EQ(by_path[root / "beta"].file_count, beta.files);
    EXPECT_EQ(by_path[root / "beta"].bytes, beta.bytes);
    EXPECT_EQ(result->total_files, own.files + alpha.files + beta.files);
    EXPECT_EQ(result->total_bytes, own.bytes + alpha.bytes + beta.bytes);
    EXPECT_EQ(result->skipped_entry_count, 0u);
    EXPECT_EQ(progress_files, result->total_files);
    EXPECT_EQ(progress_bytes, result->total_bytes);
    EXPECT_FALSE(result->flagged_name.has_value());
    for (const auto& e : result->entries) EXPECT_TRUE(e.newest_modified_ms.has_value());
}

TEST(DirectoryAggregate, EmptyRootAndRootWithOnlyFiles) {
    test::TempDir tmp;
    const auto empty = aggregate(tmp.path());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->entries.empty());
    EXPECT_EQ(empty->total_files, 0u);
    EXPECT_FALSE(empty->strategy.empty());

    Expected own;
    put(tmp.path() / "x", 3, own);
    const auto files_only = aggregate(tmp.path());
    ASSERT_TRUE(files_only.has_value());
    ASSERT_EQ(files_only->entries.size(), 1u);
    EXPECT_EQ(files_only->entries[0].path, tmp.path());
    EXPECT_EQ(files_only->total_bytes, 3u);
}

TEST(DirectoryAggregate, RootFailures) {
    test::TempDir tmp;
    const auto missing = aggregate(tmp.path() / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, DirectoryAggregateError::Kind::Failed);
    EXPECT_EQ(missing.error().message, "validate directory aggregate root: NotFound");

    // A NUL would name another directory at the system call.
    auto with_nul = tmp.path().native();
    with_nul.push_back(0);
    with_nul += fs::path("x").native();
    const auto nul = aggregate(fs::path(with_nul));
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().message, "validate directory aggregate root: InvalidInput");

    test::write_file(tmp.path() / "file", "x");
    const auto file = aggregate(tmp.path() / "file");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().message, "directory aggregate root is not a physical directory");
}

TEST(DirectoryAggregate, FlagsTheFirstMatchingNameOnlyInArtifactMode) {
    test::TempDir tmp;
    Expected any;
    put(tmp.path() / "sub" / "KEY-keypair.json", 1, any);
    const auto predicate = [](std::string_view name) { return name.ends_with("-keypair.json"); };
    const auto artifact = aggregate(tmp.path(), DirectoryAggregateMode::project_artifact, util::never_cancelled(),
                                    predicate);
    ASSERT_TRUE(artifact.has_value());
    EXPECT_EQ(artifact->flagged_name, std::optional<std::string>("KEY-keypair.json"));
    const auto cleanup = aggregate(tmp.path(), DirectoryAggregateMode::cleanup, util::never_cancelled(), predicate);
    ASSERT_TRUE(cleanup.has_value());
    EXPECT_FALSE(cleanup->flagged_name.has_value());
}

TEST(DirectoryAggregate, CancelledWalkStopsPromptly) {
    test::TempDir tmp;
    Expected any;
    for (int d = 0; d < 20; ++d) {
        for (int f = 0; f < 20; ++f) put(tmp.path() / ("d" + std::to_string(d)) / ("f" + std::to_string(f)), 1, any);
    }
    const auto before = aggregate(tmp.path(), DirectoryAggregateMode::cleanup, [] { return true; });
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error().kind, DirectoryAggregateError::Kind::Cancelled);

    // Cancelled after a few checks: the walk must not ask many more times before it returns. One
    // walker, so how far the walk got does not depend on how the threads were scheduled.
    std::atomic<int> calls{0};
    const auto during = aggregate_directory_with_walkers(tmp.path(), DirectoryAggregateMode::cleanup,
                                                         [&] { return ++calls > 30; }, {},
                                                         [](std::string_view) { return false; }, 1);
    ASSERT_FALSE(during.has_value());
    EXPECT_EQ(during.error().kind, DirectoryAggregateError::Kind::Cancelled);
    EXPECT_EQ(calls.load(), 31);
}

TEST(DirectoryAggregate, ProgressNamesTheNestedDirectoryBeingListed) {
    test::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    Expected all;
    // Nested directories with siblings, so the walk's path text grows and shrinks on the way.
    fs::path level = root;
    for (int depth = 0; depth < 6; ++depth) {
        for (int f = 0; f < 800; ++f) put(level / ("f" + std::to_string(f)), 1, all);
        put(level / ("side" + std::to_string(depth)) / "g", 2, all);
        level /= "level" + std::to_string(depth);
    }
    std::vector<fs::path> directories;
    std::uint64_t files = 0;
    const DirectoryAggregateProgress progress = [&](const fs::path& directory, std::uint64_t counted, std::uint64_t) {
        directories.push_back(directory);
        files += counted;
    };
    const auto no_flag = [](std::string_view) { return false; };
    // One walker: with more, how many reports fall between the final one depends on scheduling.
    const auto result = aggregate_directory_with_walkers(root, DirectoryAggregateMode::cleanup,
                                                         util::never_cancelled(), progress, no_flag, 1);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->total_files, all.files);
    EXPECT_EQ(files, all.files);
    ASSERT_GE(directories.size(), 2u);
    EXPECT_EQ(directories.back(), root);
    for (const auto& directory : directories) {
        const auto relative = directory.lexically_relative(root);
        EXPECT_TRUE(!relative.empty() && *relative.begin() != ".." && fs::is_directory(directory)) << directory;
    }
}

#if !defined(_WIN32)
// A walk's partly linked files as the scan takes them over: the table, and the entries its owners
// stand for.
struct ReleasedLinks {
    std::vector<fs::path> entries;
    PartlyLinkedFiles::Table files;
};

ReleasedLinks released(PartlyLinkedFiles&& partly) {
    ReleasedLinks out;
    out.files = std::move(partly).release(out.entries);
    return out;
}

TEST(DirectoryAggregate, LinksAndSpecialFilesAreNeverEntered) {
    test::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    const fs::path outside = tmp.path() / "outside";
    Expected own, sub, unused;
    put(outside / "big.bin", 100000, unused);
    put(outside / "nested" / "big2.bin", 5000, unused);
    put(root / "real.txt", 5, own);
    put(root / "sub" / "inner.txt", 9, sub);
    fs::create_directory_symlink(outside, root / "dirlink");
    fs::create_directory_symlink(outside, root / "sub" / "nested-dirlink");
    fs::create_symlink(outside / "big.bin", root / "filelink");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    const auto cleanup = aggregate(root);
    ASSERT_TRUE(cleanup.has_value()) << cleanup.error().message;
    EXPECT_EQ(cleanup->total_files, own.files + sub.files);
    EXPECT_EQ(cleanup->total_bytes, own.bytes + sub.bytes);
    EXPECT_EQ(cleanup->skipped_entry_count, 4u);  // three links and the FIFO
    ASSERT_EQ(cleanup->entries.size(), 2u);

    // In artifact mode a link counts as one file of the link's own size, and is still not entered.
    const auto artifact = aggregate(root, DirectoryAggregateMode::project_artifact);
    ASSERT_TRUE(artifact.has_value());
    EXPECT_EQ(artifact->total_files, own.files + sub.files + 3);
    const auto link_size = [](const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return static_cast<std::uint64_t>(st.st_size);
    };
    EXPECT_EQ(artifact->total_bytes, own.bytes + sub.bytes + link_size(root / "dirlink") +
                                         link_size(root / "sub" / "nested-dirlink") + link_size(root / "filelink"));
    EXPECT_EQ(artifact->skipped_entry_count, 1u);

    // A root that is itself a link is refused.
    const auto via_link = aggregate(root / "dirlink");
    ASSERT_FALSE(via_link.has_value());
    EXPECT_EQ(via_link.error().message, "directory aggregate root is not a physical directory");
}

// A build leaves its binary linked in two directories; a store links every file from outside.
// Only the bytes the disk would get back count, in both modes and with any number of threads.
TEST(DirectoryAggregate, HardLinkedFileCountsOnceAndOnlyWithEveryLinkInside) {
    test::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    Expected unused;
    put(root / "debug" / "deps" / "app-0f1e", 1000, unused);
    fs::create_hard_link(root / "debug" / "deps" / "app-0f1e", root / "debug" / "app");
    put(root / "release" / "plain", 7, unused);
    fs::create_hard_link(root / "debug" / "app", root / "release" / "app");
    put(root / "stored", 500, unused);
    fs::create_hard_link(root / "stored", tmp.path() / "store-copy");

    for (const auto mode : {DirectoryAggregateMode::cleanup, DirectoryAggregateMode::project_artifact}) {
        for (const std::size_t walkers : {1u, 4u}) {
            auto result = aggregate_directory_with_walkers(
                root, mode, util::never_cancelled(), {}, [](std::string_view) { return false; }, walkers);
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(result->total_bytes, 1007u) << walkers;
            EXPECT_EQ(result->total_files, 5u);
            const auto partly = released(std::move(result->partly_linked));
            ASSERT_EQ(partly.files.size(), 1u);
            const auto& stored = partly.files.front();
            EXPECT_EQ(partly.entries[stored.owner], root);
            EXPECT_EQ(std::tie(stored.size, stored.seen, stored.links), std::make_tuple(500u, 1u, 2u));
        }
    }
}

TEST(DirectoryAggregate, MountsBelowTheRootAreNeverEntered) {
    test::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    const fs::path outside = tmp.path() / "outside";
    Expected own, unused;
    put(root / "real.txt", 5, own);
    put(outside / "big.bin", 100000, unused);
    fs::create_directories(root / "bound");
    fs::create_directories(root / "sub" / "tmpfs");
    const auto bound = test::ScopedMount::bind(outside, root / "bound");
    if (!bound.mounted()) GTEST_SKIP() << bound.error();
    const auto tmpfs = test::ScopedMount::tmpfs(root / "sub" / "tmpfs");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.error();
    put(root / "sub" / "tmpfs" / "on-tmpfs.bin", 7000, unused);

    // The bind mount keeps the device of the directory it sits in; it is still never entered.
    const auto result = aggregate(root);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->total_files, own.files);
    EXPECT_EQ(result->total_bytes, own.bytes);
    EXPECT_EQ(result->skipped_entry_count, 2u);
}

TEST(DirectoryAggregate, UnreadableSubdirectoryIsSkippedAndCounted) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    test::TempDir tmp;
    Expected own, locked;
    put(tmp.path() / "ok.txt", 4, own);
    put(tmp.path() / "locked" / "inside.txt", 4, locked);
    fs::permissions(tmp.path() / "locked", fs::perms::none);
    const auto result = aggregate(tmp.path());
    fs::permissions(tmp.path() / "locked", fs::perms::owner_all);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->skipped_entry_count, 1u);
    EXPECT_EQ(result->total_files, 1u);
}
#endif

// Everything a walk returns and reports, to compare walks with different numbers of threads.
struct WalkRecord {
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::optional<std::uint64_t>>> entries;
    std::uint64_t total_files = 0, total_bytes = 0, skipped = 0;
    std::uint64_t progress_files = 0, progress_bytes = 0, progress_calls = 0;
    std::size_t most_descriptors = 0;
    std::vector<fs::path> progress_directories;
    bool operator==(const WalkRecord& other) const {
        return entries == other.entries && total_files == other.total_files && total_bytes == other.total_bytes &&
               skipped == other.skipped && progress_files == other.progress_files &&
               progress_bytes == other.progress_bytes;
    }
};

std::size_t open_descriptors() {
    std::size_t count = 0;
#if !defined(_WIN32)
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
#endif
    return count;
}

WalkRecord walk_with(const fs::path& root, std::size_t walkers) {
    WalkRecord record;
    const auto result = aggregate_directory_with_walkers(
        root, DirectoryAggregateMode::cleanup, util::never_cancelled(),
        [&](const fs::path& directory, std::uint64_t files, std::uint64_t bytes) {
            record.progress_files += files;
            record.progress_bytes += bytes;
            ++record.progress_calls;
            record.progress_directories.push_back(directory);
            record.most_descriptors = std::max(record.most_descriptors, open_descriptors());
        },
        [](std::string_view) { return false; }, walkers);
    EXPECT_TRUE(result.has_value()) << result.error().message;
    if (!result) return record;
    for (const auto& entry : result->entries) {
        record.entries.emplace_back(entry.path.string(), entry.bytes, entry.file_count, entry.newest_modified_ms);
    }
    record.total_files = result->total_files;
    record.total_bytes = result->total_bytes;
    record.skipped = result->skipped_entry_count;
    return record;
}

TEST(DirectoryAggregate, ThreadsChangeNeitherResultsNorSumsNorProgress) {
    test::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    const fs::path outside = tmp.path() / "outside";
    Expected all, unused;
    put(outside / "big.bin", 100000, unused);
    put(root / "own.bin", 3, all);
    // Wide parts to hand over between threads, and deep chains with siblings at every level so the
    // descriptor budget is reached on the way down.
    // More entries than one progress interval, so reports fall between the threads' hand-overs.
    for (int d = 0; d < 40; ++d) {
        for (int f = 0; f < 150; ++f) {
            put(root / "wide" / ("d" + std::to_string(d)) / ("f" + std::to_string(f)), d * 7 + f, all);
        }
    }
#if defined(_WIN32)
    constexpr int kChainDepth = 40;  // within the classic path length the test's own file calls need
#else
    constexpr int kChainDepth = 300;
#endif
    for (int chain = 0; chain < 3; ++chain) {
        fs::path level = root / ("chain" + std::to_string(chain));
        for (int depth = 0; depth < kChainDepth; ++depth) {
            put(level / "f", depth % 13, all);
            put(level / ("s" + std::to_string(depth)) / "g", 2, all);
            level /= "n";
        }
    }
    std::uint64_t skipped = 0;
#if !defined(_WIN32)
    // Links, a FIFO, a mount and an unreadable directory: none entered, each counted the same way.
    fs::create_directory_symlink(outside, root / "wide" / "d3" / "to-outside");
    fs::create_symlink(outside / "big.bin", root / "chain1" / "n" / "link.bin");
    fs::create_directory_symlink(outside, root / "root-link");
    ASSERT_EQ(::mkfifo((root / "wide" / "fifo").c_str(), 0600), 0);
    const bool unprivileged = ::geteuid() != 0;
    if (unprivileged) {
        put(root / "wide" / "d5" / "locked" / "hidden.bin", 50, unused);
        fs::permissions(root / "wide" / "d5" / "locked", fs::perms::none);
    }
    fs::create_directories(root / "wide" / "d9" / "bound");
    const auto bound = test::ScopedMount::bind(outside, root / "wide" / "d9" / "bound");
    skipped = 4u + (unprivileged ? 1u : 0u) + (bound.mounted() ? 1u : 0u);
#endif

    const auto alone = walk_with(root, 1);
    EXPECT_EQ(alone.total_files, all.files);
    EXPECT_EQ(alone.total_bytes, all.bytes);
    EXPECT_EQ(alone.skipped, skipped);
    EXPECT_EQ(alone.progress_files, all.files);
    EXPECT_EQ(alone.progress_bytes, all.bytes);
    // Progress names the directory being listed, built from the names on the walk's stack.
    EXPECT_GE(alone.progress_calls, 2u);
    for (const auto& directory : alone.progress_directories) {
        EXPECT_TRUE(directory.native().starts_with(root.native()) && fs::is_directory(directory)) << directory;
    }
    // Repeated, as the split between threads differs from run to run.
    for (const std::size_t walkers : {2u, 4u, 4u, 4u, 8u}) {
        const auto shared = walk_with(root, walkers);
        EXPECT_EQ(shared, alone) << walkers << " threads";
        // At most one call per interval of entries, plus the last.
        EXPECT_LE(shared.progress_calls, alone.progress_calls + 1) << walkers << " threads";
        EXPECT_LE(shared.most_descriptors, alone.most_descriptors + walkers + 2) << walkers << " threads";
    }
#if !defined(_WIN32)
    if (unprivileged) fs::permissions(root / "wide" / "d5" / "locked", fs::perms::owner_all);
#endif
}

#if !defined(_WIN32)
// Hundreds of files linked from one subdirectory of the root into another, more than a thread
// hands over at once, and others linked from outside: with one thread or several, each counts
// once and in the same entry, and those linked from outside stay partly linked.
TEST(DirectoryAggregate, ManyLinkedFilesCountTheSameWithAnyNumberOfThreads) {
    test::TempDir tmp;
    const fs::path root = tmp.path() / "root";
    Expected all;
    std::size_t linked_from_outside = 0;
    for (int d = 0; d < 8; ++d) fs::create_directories(root / ("d" + std::to_string(d)));
    for (int d = 0; d < 8; ++d) {
        for (int f = 0; f < 200; ++f) {
            const auto name = std::to_string(d) + "-" + std::to_string(f);
            const fs::path file = root / ("d" + std::to_string(d)) / ("f" + name);
            put(file, d * 7 + f, all);
            if (f % 3 == 0) {
                fs::create_hard_link(file, tmp.path() / ("outside-" + name));
                all.bytes -= d * 7 + f;
                ++linked_from_outside;
            } else if (f % 3 == 1) {
                fs::create_hard_link(file, root / ("d" + std::to_string((d + 3) % 8)) / ("l" + name));
                ++all.files;
            }
        }
    }

    const auto alone = walk_with(root, 1);
    EXPECT_EQ(alone.total_files, all.files);
    EXPECT_EQ(alone.total_bytes, all.bytes);
    for (const std::size_t walkers : {2u, 4u, 4u, 4u}) EXPECT_EQ(walk_with(root, walkers), alone) << walkers;
    auto result = aggregate(root);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(released(std::move(result->partly_linked)).files.size(), linked_from_outside);
}
#endif

TEST(DirectoryAggregate, CancellationStopsEveryThread) {
    test::TempDir tmp;
    Expected any;
    // Large enough that the walk outlasts a few of the caller's checks, however the work is split.
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 400; ++f) {
            put(tmp.path() / ("d" + std::to_string(d)) / ("e" + std::to_string(f % 4)) / ("f" + std::to_string(f)), 1, any);
        }
    }
    for (const int after : {1, 35, 60}) {
        std::atomic<int> calls{0};
        const auto result = aggregate_directory_with_walkers(
            tmp.path(), DirectoryAggregateMode::cleanup, [&] { return ++calls > after; }, {},
            [](std::string_view) { return false; }, 4);
        ASSERT_FALSE(result.has_value()) << after;
        EXPECT_EQ(result.error().kind, DirectoryAggregateError::Kind::Cancelled) << after;
        // Only the caller's thread asks, and it stops asking once told.
        EXPECT_EQ(calls.load(), after + 1) << after;
    }
}

#if !defined(_WIN32)
TEST(DirectoryAggregate, DeepTreesNeedNoRecursionAndFewDescriptors) {
    test::TempDir tmp;
    // Each level holds a file and three directories of which one goes deeper, so most ancestors
    // still have work pending when the walk goes down: more than the open-descriptor budget, so
    // shallow descriptors are closed and reopened on the way back.
    fs::path level = tmp.path() / "top";
    Expected all;
    for (int depth = 0; depth < 250; ++depth) {
        // Names differ per level so the listing order does too.
        const auto n = std::to_string(depth);
        put(level / "f", 1, all);
        put(level / ("b" + n) / "g", 2, all);
        put(level / ("c" + n) / "h", 3, all);
        level /= "a" + n;
    }
    const auto result = aggregate(tmp.path());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->total_files, all.files);
    EXPECT_EQ(result->total_bytes, all.bytes);
    EXPECT_EQ(result->skipped_entry_count, 0u);
}
#endif

}  // namespace
}  // namespace sorrelbay::platform
