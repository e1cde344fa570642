/*
 * Tests permanent deletion from opening a target through each deletion mode: whole file or
 * directory, directory tree, directory contents and empty directory, plus staging names and worker
 * counts. Each test builds a layout in a temporary directory, opens a target with
 * open_deletion_target, hands it by move to a mode and then checks both the returned outcome or
 * error and what is left on disk. Every mode consumes its target, so each run needs a freshly
 * opened one. Fault tests pass a HookedDeletionFs to the open; its callbacks run around the real
 * operations to inject errors, exceptions or concurrent changes.
 */
#include "core/filesystem/permanent_delete.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <new>
#include <set>
#include <string>

#include "core/filesystem/deletion_walks.hpp"
#include "core/filesystem/staging_names.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

namespace sorrelbay::core::filesystem {
namespace {

namespace fs = std::filesystem;
using platform::IoErrorKind;

// Names in a directory, to show that no staging directory was left behind.
std::set<std::string> names_in(const fs::path& dir) {
    // Errors are swallowed through ec: a missing or unreadable directory gives an empty set, so a
    // check for emptiness also passes when the directory itself is gone.
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) out.insert(entry.path().filename().string());
    return out;
}

// rfind(prefix, 0) == 0 is a starts-with test. Only the immediate children of dir are looked at,
// which is where a deletion places its staging directory beside the item.
bool has_staging_leftover(const fs::path& dir) {
    for (const auto& name : names_in(dir)) {
        if (name.rfind(".sorrelbay-delete-", 0) == 0) return true;
    }
    return false;
}

// symlink_status does not follow links, so a dangling symlink still counts as present. Any error
// is reported as absent.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Opens with default options through the real file system unless a hooked one is given; fault
// tests must pass their hook here because the target carries it into the deletion.
PermanentDeleteTarget open_or_fail(const fs::path& p, platform::DeletionFileSystem& fsys =
                                                          platform::system_deletion_file_system()) {
    auto target = open_deletion_target(p, {}, fsys);
    if (!target) {
        // ADD_FAILURE does not stop the test and there is no target to return, so the whole test
        // binary is aborted.
        ADD_FAILURE() << "open " << p << ": " << target.error().message;
        std::abort();
    }
    return std::move(*target);
}

TEST(StagingNames, FormAndRecognition) {
    // A staging name is the reserved prefix followed by two numbers joined by '-', for example
    // 4321 and 1. Recognition is a pure prefix test: the bare prefix matches, while a truncated
    // prefix or a leading character does not.
    EXPECT_EQ(staging_directory_name(4321, 1), ".sorrelbay-delete-4321-1");
    EXPECT_TRUE(is_staging_name(".sorrelbay-delete-1-2"));
    EXPECT_TRUE(is_staging_name(".sorrelbay-delete-"));
    EXPECT_FALSE(is_staging_name(".sorrelbay-delet"));
    EXPECT_FALSE(is_staging_name("x.sorrelbay-delete-1-2"));
}

TEST(PermanentDelete, FileReportsTheExpectedNumbersAndLeavesNoStaging) {
    test::TempDir dir;
    const fs::path file = dir.path() / "cache.bin";
    test::write_file(file, "0123456789");
    auto target = open_or_fail(file);
    EXPECT_FALSE(target.is_directory());
    EXPECT_EQ(target.size(), 10U);
    EXPECT_TRUE(target.modified_unix_ms().has_value());

    // This mode takes its byte and item totals from the caller: 7 and 3 are reported back although
    // the file holds 10 bytes. It does not set removed_any.
    auto outcome = permanently_delete_file_or_directory(std::move(target), 7, 3);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->released_bytes, 7U);
    EXPECT_EQ(outcome->affected_item_count, 3U);
    EXPECT_FALSE(outcome->removed_any);
    EXPECT_FALSE(entry_exists(file));
    // An empty parent shows that the staging directory created beside the item was removed as
    // well.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(PermanentDelete, WholeDirectoryRemovesEverythingBelow) {
    test::TempDir dir;
    const fs::path root = dir.path() / "build";
    fs::create_directories(root / "a" / "b");
    test::write_file(root / "a" / "b" / "x.o", "xx");
    test::write_file(root / "y.o", "yyy");
    auto outcome = permanently_delete_file_or_directory(open_or_fail(root), 5, 2);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->released_bytes, 5U);
    EXPECT_EQ(outcome->affected_item_count, 2U);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(PermanentDelete, EmptyDirectoryModes) {
    test::TempDir dir;
    const fs::path empty = dir.path() / "empty";
    fs::create_directories(empty);
    auto removed = permanently_remove_empty_directory(open_or_fail(empty));
    ASSERT_TRUE(removed) << removed.error().message;
    // Removing an empty directory releases nothing and counts nothing.
    EXPECT_EQ(removed->released_bytes, 0U);
    EXPECT_EQ(removed->affected_item_count, 0U);
    EXPECT_FALSE(entry_exists(empty));

    const fs::path full = dir.path() / "full";
    fs::create_directories(full);
    test::write_file(full / "keep.txt", "k");
    auto refused = permanently_remove_empty_directory(open_or_fail(full));
    ASSERT_FALSE(refused);
    // A non-empty directory is refused after staging. The prefix shows the item was moved back to
    // its path, and partial stays false because nothing was deleted.
    EXPECT_EQ(refused.error().message.rfind("the item was not deleted and was restored: failed to permanently "
                                            "delete the item: ",
                                            0),
              0U)
        << refused.error().message;
    EXPECT_FALSE(refused.error().partial);
    EXPECT_EQ(test::read_file(full / "keep.txt"), "k");
    EXPECT_FALSE(has_staging_leftover(dir.path()));
}

TEST(PermanentDelete, ModeRefusalsForAFile) {
    test::TempDir dir;
    const fs::path file = dir.path() / "f";
    test::write_file(file, "x");
    struct Case {
        const char* message;
        PermanentDeleteResult (*run)(PermanentDeleteTarget);
    };
    // Every mode except the whole-item one rejects a plain file. The checks expect the same kind
    // Other, no partial deletion and the file untouched.
    const Case cases[] = {
        {"only a regular directory can be removed as a directory tree",
         [](PermanentDeleteTarget t) { return permanently_delete_directory_tree(std::move(t), util::never_cancelled()); }},
        {"only a regular directory can be cleaned as directory contents",
         [](PermanentDeleteTarget t) {
             return permanently_delete_directory_contents(std::move(t), util::never_cancelled());
         }},
        {"only a regular directory can be removed as empty",
         [](PermanentDeleteTarget t) { return permanently_remove_empty_directory(std::move(t)); }},
    };
    for (const auto& c : cases) {
        // A fresh target is opened per case because run consumes it.
        auto result = c.run(open_or_fail(file));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().kind, PermanentDeleteErrorKind::Other);
        EXPECT_FALSE(result.error().partial);
        EXPECT_EQ(test::read_file(file), "x");
    }
}

TEST(PermanentDelete, TargetsThatCannotBeOpened) {
    test::TempDir dir;
    auto missing = open_deletion_target(dir.path() / "missing");
    ASSERT_FALSE(missing);
    // The path guard reads every component first.
    EXPECT_EQ(missing.error().message.rfind("validate path metadata: kind=NotFound", 0), 0U) << missing.error().message;

    std::string with_nul = (dir.path() / "a").string();
    with_nul.push_back('\0');
    with_nul += "b";
    // The path is built as a std::string so the embedded NUL survives into fs::path. The rejection
    // leaves the directory empty, so nothing is staged for it.
    auto nul = open_deletion_target(fs::path(with_nul));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().message, "path contains a NUL character");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(PermanentDelete, TreeCountsWhatItDeletes) {
    test::TempDir dir;
    const fs::path root = dir.path() / "tree";
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "empty");
    test::write_file(root / "one", "1");
    test::write_file(root / "a" / "two", "22");
    test::write_file(root / "a" / "b" / "three", "333");
    // Only files are counted: 1 + 2 + 3 = 6 bytes over 3 items. The three directories, including
    // the empty one, add nothing to either total.
    auto outcome = permanently_delete_directory_tree(open_or_fail(root), util::never_cancelled());
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->released_bytes, 6U);
    EXPECT_EQ(outcome->affected_item_count, 3U);
    EXPECT_TRUE(outcome->removed_any);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(PermanentDelete, ContentsOfAFullyDeletableDirectoryRemoveItToo) {
    test::TempDir dir;
    const fs::path root = dir.path() / "cache";
    fs::create_directories(root / "sub");
    test::write_file(root / "a", "aa");
    test::write_file(root / "sub" / "b", "b");
    // Once every file is gone the emptied directories and the root go too: 2 + 1 = 3 bytes, 2
    // items, and the parent ends up empty.
    auto outcome = permanently_delete_directory_contents(open_or_fail(root), util::never_cancelled());
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->released_bytes, 3U);
    EXPECT_EQ(outcome->affected_item_count, 2U);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(PermanentDelete, ContentsKeepEmptySubdirectoriesStagingNamesAndTheRoot) {
    test::TempDir dir;
    const fs::path root = dir.path() / "cache";
    fs::create_directories(root / "empty");
    // Another deletion's staging directory: never entered, never deleted.
    fs::create_directories(root / ".sorrelbay-delete-99999-7");
    test::write_file(root / ".sorrelbay-delete-99999-7" / "target", "foreign");
    fs::create_directories(root / "deep" / "er");
    test::write_file(root / "deep" / "er" / "f", "1234");
    test::write_file(root / "g", "5");
    // Expected: "g" and "deep/er/f" go (4 + 1 = 5 bytes, 2 items), and "deep" goes once emptied.
    // "empty" was empty beforehand and stays. Only the staging directory is counted as kept, and
    // the root stays because it still has entries.
    auto outcome = permanently_delete_directory_contents(open_or_fail(root), util::never_cancelled());
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->released_bytes, 5U);
    EXPECT_EQ(outcome->affected_item_count, 2U);
    EXPECT_TRUE(outcome->removed_any);
    EXPECT_EQ(outcome->kept_count, 1U);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"cache"});
    EXPECT_EQ(names_in(root), (std::set<std::string>{".sorrelbay-delete-99999-7", "empty"}));
    EXPECT_EQ(test::read_file(root / ".sorrelbay-delete-99999-7" / "target"), "foreign");
}

// What a walk leaves in place is named below the item, never under its staged name: the first
// entries only, and all of them counted; the workers of a wide directory merge what they kept. A
// staging name that the listing returned but that is gone since is not kept.
TEST(PermanentDelete, KeptEntriesAreNamedBelowTheItemAndCountedBeyondTheList) {
    // Each mode is paired with the reason constant its kept entries must carry.
    struct Mode {
        const char* name;
        PermanentDeleteResult (*run)(PermanentDeleteTarget);
        std::string_view reason;
    };
    const Mode modes[] = {
        {"tree",
         [](PermanentDeleteTarget t) {
             return permanently_delete_directory_tree(std::move(t), util::never_cancelled());
         },
         kTreeStagingNameKept},
        {"contents",
         [](PermanentDeleteTarget t) {
             return permanently_delete_directory_contents(std::move(t), util::never_cancelled());
         },
         kContentsStagingNameKept},
    };
    for (const auto& mode : modes) {
        test::TempDir dir;
        const fs::path root = dir.path() / "cache";
        // Layout: a staging-named directory with a file at the root, one nested two levels down,
        // and sub/.sorrelbay-delete-9-9, which the hook removes after it is listed.
        fs::create_directories(root / ".sorrelbay-delete-1-1");
        test::write_file(root / ".sorrelbay-delete-1-1" / "notes.txt", "mine");
        fs::create_directories(root / "sub" / "deeper" / ".sorrelbay-delete-2-2");
        fs::create_directories(root / "sub" / ".sorrelbay-delete-9-9");
        test::write_file(root / "sub" / "f", "ff");
        test::HookedDeletionFs hooked;
        // on_batch receives the names a directory listing returned. While the walk runs, the item
        // lives under <staging>/target, so the hook tries that path below every entry of the
        // parent. ec hides the misses for entries that are not the staging directory.
        hooked.on_batch = [&](const std::vector<fs::path>& batch) {
            if (std::find(batch.begin(), batch.end(), ".sorrelbay-delete-9-9") == batch.end()) return;
            // Listed, then gone: as the staging directory of a deletion that has finished.
            for (const auto& staging : names_in(dir.path())) {
                std::error_code ec;
                fs::remove(dir.path() / staging / "target" / "sub" / ".sorrelbay-delete-9-9", ec);
            }
        };
        // The hook travels with the target, so only this first run sees the vanishing entry.
        auto outcome = mode.run(open_or_fail(root, hooked));
        ASSERT_TRUE(outcome) << mode.name << ": " << outcome.error().message;
        EXPECT_EQ(outcome->released_bytes, 2U) << mode.name;
        // Two bytes come from sub/f. Two entries are kept: 1-1 and deeper/2-2. The 9-9 entry is
        // not kept because it was gone when the walk reached it.
        EXPECT_EQ(outcome->kept_count, 2U) << mode.name;
        std::set<std::string> named;
        for (const auto& kept : outcome->kept_entries) {
            EXPECT_EQ(kept.reason, mode.reason) << mode.name;
            named.insert(kept.path.generic_string());
        }
        // Kept paths are relative to the item's own root, such as sub/deeper/..., and carry
        // nothing from the staging directory.
        EXPECT_EQ(named, (std::set<std::string>{".sorrelbay-delete-1-1", "sub/deeper/.sorrelbay-delete-2-2"}))
            << mode.name;
        // "sub" stays because "deeper" still holds a kept entry. Both modes leave the same layout.
        EXPECT_EQ(names_in(root), (std::set<std::string>{".sorrelbay-delete-1-1", "sub"})) << mode.name;
        EXPECT_EQ(test::read_file(root / ".sorrelbay-delete-1-1" / "notes.txt"), "mine") << mode.name;

        // More than an outcome names, in a directory wide enough for the workers.
        fs::create_directories(root / "wide");
        // The root still holds the two kept entries from the first run, so this run keeps 25 + 2 =
        // 27 entries and deletes the 600 files.
        for (int i = 0; i < 600; ++i) test::write_file(root / "wide" / ("w" + std::to_string(i)), "w");
        for (int i = 0; i < 25; ++i) fs::create_directories(root / "wide" / (".sorrelbay-delete-3-" + std::to_string(i)));
        // Opened through the real file system: no hook here.
        auto wide = mode.run(open_or_fail(root));
        ASSERT_TRUE(wide) << mode.name << ": " << wide.error().message;
        EXPECT_EQ(wide->affected_item_count, 600U) << mode.name;
        EXPECT_EQ(wide->kept_count, 27U) << mode.name;
        // 27 are counted but only kListedKeptEntryLimit are listed. Their distinct names, checked
        // below, show that entries merged from several workers are not listed twice.
        EXPECT_EQ(wide->kept_entries.size(), kListedKeptEntryLimit) << mode.name;
        named.clear();
        for (const auto& kept : wide->kept_entries) {
            EXPECT_TRUE(is_staging_name(kept.path.filename())) << kept.path;
            EXPECT_TRUE(fs::is_directory(root / kept.path)) << kept.path;
            named.insert(kept.path.generic_string());
        }
        EXPECT_EQ(named.size(), kListedKeptEntryLimit) << mode.name;
        // All 25 staging-named directories inside "wide" are left where they were.
        EXPECT_EQ(names_in(root / "wide").size(), 25U) << mode.name;
        EXPECT_FALSE(has_staging_leftover(dir.path())) << mode.name;
    }
}

// A directory of the user's that happens to carry the staging name keeps a whole directory in place,
// and the error says so: the name is reserved for the deletion's own staging directories.
TEST(PermanentDelete, WholeDirectoryHoldingAStagingNameSaysWhyItStays) {
    test::TempDir dir;
    const fs::path root = dir.path() / "node_modules";
    fs::create_directories(root / ".sorrelbay-delete-1-1");
    test::write_file(root / ".sorrelbay-delete-1-1" / "notes.txt", "mine");
    test::write_file(root / "a", "aa");
    // The caller's totals (6, 2) do not matter here: the whole-directory mode fails on the
    // reserved name instead of deleting around it.
    auto result = permanently_delete_file_or_directory(open_or_fail(root), 6, 2);
    ASSERT_FALSE(result);
    const std::string& message = result.error().message;
    EXPECT_NE(message.find("an entry whose name begins with \".sorrelbay-delete-\", which is reserved for deletion "
                           "staging directories, was left in place"),
              std::string::npos)
        << message;
    // The error must name the reserved prefix and not the generic message for an entry of the
    // wrong type.
    EXPECT_EQ(message.find("neither a regular file nor a directory"), std::string::npos) << message;
    EXPECT_EQ(test::read_file(root / ".sorrelbay-delete-1-1" / "notes.txt"), "mine");
    // The directory is back at its path with the user's file unchanged, and no staging directory
    // remains beside it.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"node_modules"});
}

TEST(PermanentDelete, ContentsOfLargeDirectoriesInParallelAndInSequence) {
    // Two root widths are run; the test's name ties them to the sequential and the parallel way of
    // deleting contents. The nested directory of 600 files is walked in both cases.
    for (const std::size_t count : {std::size_t{511}, std::size_t{700}}) {
        test::TempDir dir;
        const fs::path root = dir.path() / "many";
        fs::create_directories(root / "nested");
        for (std::size_t i = 0; i < count; ++i) test::write_file(root / ("f" + std::to_string(i)), "ab");
        for (std::size_t i = 0; i < 600; ++i) test::write_file(root / "nested" / ("n" + std::to_string(i)), "c");
        // An empty directory is kept by contents mode, so the root survives with it as its only
        // entry.
        fs::create_directories(root / "kept");  // empty: keeps the root
        auto outcome = permanently_delete_directory_contents(open_or_fail(root), util::never_cancelled());
        ASSERT_TRUE(outcome) << outcome.error().message;
        // Each root file holds 2 bytes and each nested file 1, so for 511 this gives 1022 + 600
        // bytes and 1111 items.
        EXPECT_EQ(outcome->released_bytes, count * 2 + 600) << count;
        EXPECT_EQ(outcome->affected_item_count, count + 600) << count;
        EXPECT_EQ(names_in(root), std::set<std::string>{"kept"}) << count;
        EXPECT_FALSE(has_staging_leftover(dir.path()));
    }
}

// A file's data goes with its last link: each deletion mode counts a hard-linked file once when
// it deletes every link, and not at all while a link elsewhere keeps the data. The contents mode
// spreads the wide directory over its workers, so the two links of a file may go on two of them.
TEST(PermanentDelete, HardLinkedFilesAreReleasedOnceWithTheirLastLink) {
    test::TempDir dir;
    // Each tree holds three kinds of links. deps/app-1a2b (1000 bytes) is linked to app inside the
    // tree. stored (300 bytes) is linked to store-<name> outside it. wide holds 300 pairs
    // a<i>/b<i> of 10-byte files.
    const auto build = [&](const std::string& name) {
        const fs::path root = dir.path() / name;
        fs::create_directories(root / "deps");
        fs::create_directories(root / "wide");
        test::write_file(root / "deps" / "app-1a2b", std::string(1000, 'a'));
        fs::create_hard_link(root / "deps" / "app-1a2b", root / "app");
        test::write_file(root / "stored", std::string(300, 's'));
        fs::create_hard_link(root / "stored", dir.path() / ("store-" + name));
        for (int i = 0; i < 300; ++i) {
            test::write_file(root / "wide" / ("a" + std::to_string(i)), "0123456789");
            fs::create_hard_link(root / "wide" / ("a" + std::to_string(i)), root / "wide" / ("b" + std::to_string(i)));
        }
        return root;
    };
    // Released bytes count the data whose last link goes: 1000 + 300 * 10 = 4000. stored is left
    // out because its outside link survives.
    constexpr std::uint64_t kDistinct = 1000 + 300 * 10;
    // Every link deleted is an item: 2 for app, 1 for stored, 600 in wide, 603 in all.
    constexpr std::uint64_t kLinks = 2 + 1 + 600;

    auto tree = permanently_delete_directory_tree(open_or_fail(build("tree")), util::never_cancelled());
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(tree->released_bytes, kDistinct);
    EXPECT_EQ(tree->affected_item_count, kLinks);
    auto contents = permanently_delete_directory_contents(open_or_fail(build("contents")), util::never_cancelled());
    ASSERT_TRUE(contents) << contents.error().message;
    EXPECT_EQ(contents->released_bytes, kDistinct);
    EXPECT_EQ(contents->affected_item_count, kLinks);
    // The outside link still reads the full data after the tree is gone.
    EXPECT_EQ(test::read_file(dir.path() / "store-tree"), std::string(300, 's'));

    // A single file: its bytes come back only when it was the last link.
    const fs::path file = dir.path() / "one";
    test::write_file(file, "12345");
    fs::create_hard_link(file, dir.path() / "two");
    // The caller passes 5 bytes, but with another link still present the outcome reports 0. The
    // figure is honoured only when the last link goes, as the second call shows.
    auto first = permanently_delete_file_or_directory(open_or_fail(file), 5, 1);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->released_bytes, 0u);
    auto last = permanently_delete_file_or_directory(open_or_fail(dir.path() / "two"), 5, 1);
    ASSERT_TRUE(last) << last.error().message;
    EXPECT_EQ(last->released_bytes, 5u);
}

TEST(PermanentDelete, WorkerCount) {
    // For these inputs the results are bounded by both arguments and reach at most 4. A count of 1
    // comes out as 0, whether it comes from the first argument or the second.
    EXPECT_EQ(deletion_worker_count(600, 1), 0U);
    EXPECT_EQ(deletion_worker_count(600, 2), 2U);
    EXPECT_EQ(deletion_worker_count(600, 16), 4U);
    EXPECT_EQ(deletion_worker_count(3, 16), 3U);
    EXPECT_EQ(deletion_worker_count(1, 16), 0U);
}

TEST(PermanentDelete, ItemReplacedAfterOpeningIsMovedBackUntouched) {
    test::TempDir dir;
    const fs::path file = dir.path() / "item";
    test::write_file(file, "original");
    auto target = open_or_fail(file);
    // The original is renamed away and a different file is written at the same path after the
    // target was opened.
    fs::rename(file, dir.path() / "moved-away");
    test::write_file(file, "foreign");

    auto result = permanently_delete_file_or_directory(std::move(target), 8, 1);
    ASSERT_FALSE(result);
    // The replacement is detected before anything is deleted: kind Changed, nothing partial, and
    // both files keep their content.
    EXPECT_EQ(result.error().message,
              "the item was not deleted and was restored: the item was replaced before permanent deletion");
    EXPECT_EQ(result.error().kind, PermanentDeleteErrorKind::Changed);
    EXPECT_FALSE(result.error().partial);
    EXPECT_EQ(test::read_file(file), "foreign");
    EXPECT_EQ(test::read_file(dir.path() / "moved-away"), "original");
    EXPECT_FALSE(has_staging_leftover(dir.path()));
}

TEST(PermanentDelete, CancelledTreeRestoresTheRemainder) {
    test::TempDir dir;
    const fs::path root = dir.path() / "tree";
    fs::create_directories(root / "sub");
    for (int i = 0; i < 10; ++i) test::write_file(root / "sub" / ("f" + std::to_string(i)), "xy");
    // Atomic because the check may be called from more than one thread. The check returns true
    // from its seventh call on.
    std::atomic<int> calls{0};
    // The walk checks before every entry: stop after a few files are gone.
    util::CancellationCheck check = [&calls] { return ++calls > 6; };
    auto result = permanently_delete_directory_tree(open_or_fail(root), check);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "the item was partially deleted; remaining contents were restored: failed to permanently delete the "
              "item: directory tree deletion cancelled");
    EXPECT_TRUE(result.error().partial);
    EXPECT_TRUE(result.error().remainder_restored);
    EXPECT_EQ(result.error().kind, PermanentDeleteErrorKind::Other);
    // What was counted is exactly what is missing.
    const auto left = names_in(root / "sub").size();
    EXPECT_GT(result.error().affected_item_count, 0U);
    // Each deleted file is counted, and nothing is counted for the files restored: the deleted
    // items and the files left in sub add up to the 10 created.
    EXPECT_EQ(result.error().affected_item_count + left, 10U);
    // Each file held 2 bytes, so bytes released are twice the items.
    EXPECT_EQ(result.error().released_bytes, result.error().affected_item_count * 2);
    EXPECT_FALSE(has_staging_leftover(dir.path()));
}

TEST(PermanentDelete, CancelledContentsRestoreTheRemainderAtEveryWorkerCount) {
    test::TempDir dir;
    const fs::path root = dir.path() / "many";
    fs::create_directories(root);
    for (int i = 0; i < 700; ++i) test::write_file(root / ("f" + std::to_string(i)), "z");
    std::atomic<int> calls{0};
    // The count is shared, so cancellation comes after about 200 checks in total, however many
    // workers there are.
    util::CancellationCheck check = [&calls] { return ++calls > 200; };
    auto result = permanently_delete_directory_contents(open_or_fail(root), check);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("directory contents deletion cancelled"), std::string::npos);
    EXPECT_TRUE(result.error().remainder_restored);
    // As in the tree case, counted items plus the files put back add up to all 700.
    EXPECT_EQ(result.error().affected_item_count + names_in(root).size(), 700U);
    EXPECT_FALSE(has_staging_leftover(dir.path()));
}

// ---- faults injected through the file system seam ----

TEST(PermanentDeleteFaults, AFailedDeleteWhoseCheckIsNotNotFoundIsAFailure) {
    test::TempDir dir;
    const fs::path file = dir.path() / "item";
    test::write_file(file, "data");
    test::HookedDeletionFs hooked;
    hooked.before_delete_file = [](const auto&, const auto&) -> Result<void, platform::IoError> {
        return Unexpected(test::io_error(IoErrorKind::Other, "injected delete failure"));
    };
    // The first stat of the staged name "target" sets the flag, and every later one, made after
    // the failed delete, is denied.
    bool deleting = false;
    hooked.after_stat = [&](const auto&, const fs::path& name, auto&) -> Result<void, platform::IoError> {
        // The check after the failed delete cannot read the staged item.
        if (deleting && name == "target") return Unexpected(test::io_error(IoErrorKind::PermissionDenied, "denied"));
        if (name == "target") deleting = true;
        return {};
    };
    auto result = permanently_delete_file_or_directory(open_or_fail(file, hooked), 4, 1);
    ASSERT_FALSE(result);
    // Because the follow-up check could not tell that the item is gone, the delete's own error is
    // reported. Nothing is released and the file goes back.
    EXPECT_EQ(result.error().message,
              "the item was not deleted and was restored: failed to permanently delete the item: injected delete "
              "failure");
    EXPECT_EQ(result.error().released_bytes, 0U);
    EXPECT_EQ(test::read_file(file), "data");
    EXPECT_FALSE(has_staging_leftover(dir.path()));
}

TEST(PermanentDeleteFaults, AFailedDeleteWhoseItemIsNotFoundCountsAsGone) {
    test::TempDir dir;
    const fs::path file = dir.path() / "item";
    test::write_file(file, "data");
    test::HookedDeletionFs hooked;
    // The real delete runs and then an error is reported anyway. The follow-up check finds
    // nothing, so the item counts as deleted.
    hooked.before_delete_file = [&hooked](const auto& d, const auto& n) -> Result<void, platform::IoError> {
        (void)hooked.real.delete_file_at(d, n);
        return Unexpected(test::io_error(IoErrorKind::Other, "reported late"));
    };
    auto result = permanently_delete_file_or_directory(open_or_fail(file, hooked), 4, 1);
    ASSERT_TRUE(result) << result.error().message;
    // Success reports the caller's 4 bytes, and the staging directory is cleaned up.
    EXPECT_EQ(result->released_bytes, 4U);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(PermanentDeleteFaults, StagingNamesRunOut) {
    test::TempDir dir;
    const fs::path file = dir.path() / "item";
    test::write_file(file, "data");
    test::HookedDeletionFs hooked;
    // Every attempt to make the staging directory reports AlreadyExists, so reservation gives up
    // after a fixed number of names.
    hooked.before_make_directory = [](const auto&, const auto&) -> Result<void, platform::IoError> {
        return Unexpected(test::io_error(IoErrorKind::AlreadyExists, "exists"));
    };
    auto result = permanently_delete_file_or_directory(open_or_fail(file, hooked), 4, 1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "failed to reserve a unique deletion staging directory");
    // made_directories records each name tried: 32 attempts, all different.
    EXPECT_EQ(hooked.made_directories.size(), 32U);
    // Every attempt used up a counter value of its own.
    EXPECT_EQ(std::set<std::string>(hooked.made_directories.begin(), hooked.made_directories.end()).size(), 32U);
    EXPECT_EQ(test::read_file(file), "data");
}

TEST(PermanentDeleteFaults, RenameIntoStagingFailsAndTheStagingDirectoryGoes) {
    test::TempDir dir;
    const fs::path file = dir.path() / "item";
    test::write_file(file, "data");
    test::HookedDeletionFs hooked;
    // Moving the item into staging is refused. The error kind mirrors the injected
    // PermissionDenied.
    hooked.before_rename = [](const auto&, const auto&, const auto&, const auto&) -> Result<void, platform::IoError> {
        return Unexpected(test::io_error(IoErrorKind::PermissionDenied, "no rename"));
    };
    auto result = permanently_delete_file_or_directory(open_or_fail(file, hooked), 4, 1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "failed to prepare the item for permanent deletion: no rename");
    EXPECT_EQ(result.error().kind, PermanentDeleteErrorKind::PermissionDenied);
    // Only the item remains, so the staging directory created for it was removed again.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"item"});
}

TEST(PermanentDeleteFaults, RollbackNeverReplacesAnItemThatAppearedAtThePath) {
    test::TempDir dir;
    const fs::path file = dir.path() / "item";
    test::write_file(file, "mine");
    test::HookedDeletionFs hooked;
    hooked.before_delete_file = [&](const auto&, const auto&) -> Result<void, platform::IoError> {
        // The newcomer occupies the path before the failed delete returns, so moving the staged
        // item back would clash with it.
        test::write_file(file, "newcomer");  // appears at the path while the item is staged
        return Unexpected(test::io_error(IoErrorKind::Other, "injected"));
    };
    test::LogCapture logs("error");
    auto result = permanently_delete_file_or_directory(open_or_fail(file, hooked), 4, 1);
    ASSERT_FALSE(result);
    // The rollback does not overwrite the newcomer. The error is partial and an error is logged
    // that names the target and the rollback error.
    EXPECT_EQ(result.error().message.rfind(
                  "the item could not be restored automatically after permanent deletion stopped: ", 0),
              0U)
        << result.error().message;
    EXPECT_TRUE(result.error().partial);
    EXPECT_EQ(test::read_file(file), "newcomer");
    EXPECT_FALSE(logs.matching({"permanent_delete_rollback_failed target=", " rollback_error="}).empty());
    // The staged item stays in its staging directory, intact.
    bool found = false;
    for (const auto& name : names_in(dir.path())) {
        if (name.rfind(".sorrelbay-delete-", 0) == 0) {
            EXPECT_EQ(test::read_file(dir.path() / name / "target"), "mine");
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(PermanentDeleteFaults, SumsSaturate) {
    test::TempDir dir;
    const fs::path root = dir.path() / "huge";
    fs::create_directories(root / "sub");
    test::write_file(root / "a", "1");
    test::write_file(root / "sub" / "b", "2");
    test::write_file(root / "sub" / "c", "3");
    test::HookedDeletionFs hooked;
    hooked.after_stat = [](const auto&, const auto&, platform::EntryFacts& facts) -> Result<void, platform::IoError> {
        // Every file's size is raised to max - 1, so the sum of three must stop at max instead of
        // wrapping. The item count is unaffected.
        if (facts.type == platform::EntryType::File) facts.size = std::numeric_limits<std::uint64_t>::max() - 1;
        return {};
    };
    auto tree = permanently_delete_directory_tree(open_or_fail(root, hooked), util::never_cancelled());
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(tree->released_bytes, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(tree->affected_item_count, 3U);

    WalkRecord record;
    record.bytes = std::numeric_limits<std::uint64_t>::max() - 5;
    record.items = std::numeric_limits<std::uint64_t>::max();
    WalkRecord more;
    more.bytes = 10;
    more.items = 1;
    more.removed_any = true;
    // add clamps each sum: max - 5 + 10 and max + 1 both end at max. removed_any is set if either
    // record has it.
    record.add(std::move(more));
    EXPECT_EQ(record.bytes, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(record.items, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(record.removed_any);
}

TEST(PermanentDeleteFaults, StagedItemThatChangedAfterAFailureStaysStaged) {
    test::TempDir dir;
    const fs::path root = dir.path() / "d";
    fs::create_directories(root);
    test::write_file(root / "f", "x");
    test::HookedDeletionFs hooked;
    hooked.before_delete_file = [](const auto&, const auto&) -> Result<void, platform::IoError> {
        return Unexpected(test::io_error(IoErrorKind::Other, "injected"));
    };
    bool failed = false;
    // Once "f" has been examined, each stat of the staged "target" sees a flipped identity index,
    // as if another item had taken its place.
    hooked.after_stat = [&](const auto&, const fs::path& name, platform::EntryFacts& facts) -> Result<void, platform::IoError> {
        if (name == "f") failed = true;
        if (failed && name == "target") facts.identity.index ^= 1;  // the check after the failure sees another item
        return {};
    };
    test::LogCapture logs("error");
    auto result = permanently_delete_directory_tree(open_or_fail(root, hooked), util::never_cancelled());
    ASSERT_FALSE(result);
    // The deletion does not move an item it cannot recognise: kind Changed, partial, a log line,
    // and the staging directory stays on disk.
    EXPECT_EQ(result.error().message, "the staged item changed and could not be restored automatically");
    EXPECT_EQ(result.error().kind, PermanentDeleteErrorKind::Changed);
    EXPECT_TRUE(result.error().partial);
    EXPECT_FALSE(logs.matching({"permanent_delete_staging_identity_changed staging="}).empty());
    EXPECT_TRUE(has_staging_leftover(dir.path()));
}

TEST(PermanentDeleteFaults, AStagingDirectoryThatCannotBeRemovedIsOnlyLogged) {
    test::TempDir dir;
    const fs::path file = dir.path() / "item";
    test::write_file(file, "data");
    test::HookedDeletionFs hooked;
    // Only the staging directory's removal fails. Removing any other directory goes ahead.
    hooked.before_remove_directory = [](const auto&, const fs::path& name) -> Result<void, platform::IoError> {
        if (is_staging_name(name)) return Unexpected(test::io_error(IoErrorKind::Other, "cannot remove"));
        return {};
    };
    test::LogCapture logs("warn");
    auto result = permanently_delete_file_or_directory(open_or_fail(file, hooked), 4, 1);
    // The item itself was deleted, so the result is a success and the cleanup failure appears only
    // as a warning.
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_FALSE(logs.matching({"permanent_delete_staging_cleanup_failed staging=\"", " error=\"cannot remove\""}).empty());
}

TEST(PermanentDeleteFaults, ARetainedDirectoryThatCannotGoBackStaysStaged) {
    test::TempDir dir;
    const fs::path root = dir.path() / "cache";
    fs::create_directories(root / "kept-empty");
    test::write_file(root / "f", "ff");
    test::HookedDeletionFs hooked;
    // The hook fires when the staged "target" is to be renamed back to "cache". It writes a file
    // at the root path first, so the path is taken when the retained skeleton tries to return.
    hooked.before_rename = [&](const auto&, const fs::path& from, const auto&, const fs::path& to)
        -> Result<void, platform::IoError> {
        // Something new appears at the path while the skeleton is staged.
        if (from == "target" && to == "cache") test::write_file(root, "newcomer");
        return {};
    };
    test::LogCapture logs("error");
    auto result = permanently_delete_directory_contents(open_or_fail(root, hooked), util::never_cancelled());
    ASSERT_FALSE(result);
    // The skeleton (the root with kept-empty) cannot return. One file was deleted, so the error is
    // partial, the remainder is not restored, and the staging directory stays.
    EXPECT_EQ(result.error().message, "the retained directory skeleton could not be restored automatically");
    EXPECT_TRUE(result.error().partial);
    EXPECT_FALSE(result.error().remainder_restored);
    EXPECT_EQ(result.error().affected_item_count, 1U);
    EXPECT_EQ(test::read_file(root), "newcomer");
    EXPECT_FALSE(logs.matching({"permanent_delete_remainder_restore_failed target=", " staging=", " error="}).empty());
    EXPECT_TRUE(has_staging_leftover(dir.path()));
}

// An exception thrown inside a walk (here an allocation failure, through the seam) never strands
// the item in staging: what is left goes back to its path, and the caller gets an error value.
TEST(PermanentDeleteFaults, AnExceptionInsideAWalkLeavesNothingInStaging) {
    struct Case {
        const char* name;
        PermanentDeleteResult (*run)(PermanentDeleteTarget);
        bool parallel;
        // After the first throw every later stat throws too, so the protocol's own clean-up
        // fails and only its guard is left to put the item back.
        bool keeps_throwing;
    };
    // Each case names a mode and whether it works through a wide directory in parallel and whether
    // later stats keep throwing.
    const Case cases[] = {
        {"tree", [](PermanentDeleteTarget t) { return permanently_delete_directory_tree(std::move(t), util::never_cancelled()); },
         false, false},
        {"tree, clean-up throwing too",
         [](PermanentDeleteTarget t) { return permanently_delete_directory_tree(std::move(t), util::never_cancelled()); },
         false, true},
        {"whole", [](PermanentDeleteTarget t) { return permanently_delete_file_or_directory(std::move(t), 9, 9); },
         false, true},
        {"contents in sequence",
         [](PermanentDeleteTarget t) {
             return permanently_delete_directory_contents(std::move(t), util::never_cancelled());
         },
         false, false},
        {"contents in parallel",
         [](PermanentDeleteTarget t) {
             return permanently_delete_directory_contents(std::move(t), util::never_cancelled());
         },
         true, true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path root = dir.path() / "tree";
        fs::create_directories(root / "sub");
        // 600 files make the parallel case wide enough for workers; 6 keep the others small.
        const int files = c.parallel ? 600 : 6;
        for (int i = 0; i < files; ++i) test::write_file(root / "sub" / ("f" + std::to_string(i)), "ab");
        test::HookedDeletionFs hooked;
        std::atomic<int> deletes{0};
        std::atomic<bool> thrown{false};
        hooked.before_delete_file = [&](const auto&, const auto&) -> Result<void, platform::IoError> {
            // The third delete throws before reaching the real file system. Deletes attempted
            // after it, on other workers, go ahead.
            if (++deletes == 3) {
                thrown = true;
                throw std::bad_alloc();
            }
            return {};
        };
        hooked.after_stat = [&](const auto&, const auto&, auto&) -> Result<void, platform::IoError> {
            // Once the first throw has happened, every later stat throws as well in the cases that
            // ask for it.
            if (c.keeps_throwing && thrown) throw std::bad_alloc();
            return {};
        };
        // Opened here instead of through open_or_fail so a failure is reported with the case name.
        auto target = open_deletion_target(root, {}, hooked);
        ASSERT_TRUE(target) << c.name;
        PermanentDeleteResult result = c.run(std::move(*target));
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().partial) << c.name;
        EXPECT_FALSE(has_staging_leftover(dir.path())) << c.name << ": " << result.error().message;
        // Back at its path, less what was deleted before the throw.
        ASSERT_TRUE(fs::is_directory(root / "sub")) << c.name << ": " << result.error().message;
        const auto left = names_in(root / "sub").size();
        // Every delete attempted, the throwing one included, is counted, so the files left can be
        // no fewer than files minus deletes. At least one was deleted, so fewer than all remain.
        EXPECT_GE(left, static_cast<std::size_t>(files) - static_cast<std::size_t>(deletes.load())) << c.name;
        EXPECT_LT(left, static_cast<std::size_t>(files)) << c.name;
        if (!c.keeps_throwing) {
            // With stats still working, the error names the out-of-memory case and the remainder
            // is reported restored. With stats throwing, only the restored path on disk is
            // checked.
            EXPECT_NE(result.error().message.find(kDeletionOutOfMemory), std::string::npos) << result.error().message;
            EXPECT_TRUE(result.error().remainder_restored) << c.name;
        }
    }
}

}  // namespace
}  // namespace sorrelbay::core::filesystem
