/*
 * Drives delete_entry_guarded on real sandbox trees and checks what it counts, logs and leaves on
 * disk. Each test builds a RuleRoot, sets hooks on its RuleWalkContext, and then calls run on one
 * entry name. The hooks are the matcher, exclusions, progress callback, empty-directory
 * permission, process-guard stop, whole-directory mode and a substituted file system.
 * HookedDeletionFs injects failures or side effects at listing, rename and file deletion, while
 * the POSIX-only tests use symlinks, FIFOs and an immutable file. log_item_failure and
 * ensure_path_inside_rule_root are also exercised directly.
 */
#include "core/cleanup/apply/guarded_entry_deletion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "platform/path_metadata.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;

// Lists the bare file names directly inside dir as an unordered set. Because the error_code
// overload opens the iterator, a directory that cannot be opened yields an empty set instead of
// throwing.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) out.insert(entry.path().filename().string());
    return out;
}

// A rule root in the sandbox, in the canonical form rule execution hands over.
struct RuleRoot {
    // Owns the sandbox. The root sits one level below it, so tests can place an "outside" tree
    // beside the root that deletion must never reach.
    test::TempDir dir;
    fs::path root;
    RuleWalkContext context;

    RuleRoot() {
        // The directory must exist before canonicalize_path runs; the result is dereferenced
        // unchecked because the directory was created just above.
        fs::create_directories(dir.path() / "root");
        root = *platform::canonicalize_path(dir.path() / "root");
        // The walk context receives the same canonical root that run later opens.
        context.rule_root = root;
    }

    // Deletes the entry `name` of `parent` (the root by default), listed through its handle.
    bool run(const fs::path& name, RuleItemCounters& counters, const fs::path& parent = {}) const {
        // An empty parent means the root, so a test can delete a nested entry by naming its parent
        // explicitly.
        const fs::path dir = parent.empty() ? root : parent;
        // Opens the directory through the test's substituted file system when one is set, so the
        // listing goes through the same hooks as the deletion.
        auto& system = context.file_system ? *context.file_system : platform::system_deletion_file_system();
        auto held = system.open_directory_path(dir, dir);
        // A directory that cannot be opened records a test failure and returns false. That is the
        // same value a kept entry gives, so only ADD_FAILURE tells the two apart.
        if (!held) {
            ADD_FAILURE() << "cannot open " << dir;
            return false;
        }
        // Across these tests the result is true exactly when the named entry ends up removed, and
        // false whenever anything under it stays, whether failed or not.
        return delete_entry_guarded(*held, dir, name, counters, context);
    }
};

// With no matcher set, every file under "cache" is taken. Files "a" (3 bytes) and "sub/b" (2
// bytes) give 5 matched and released bytes and 2 affected items. Both "sub" and "cache" are then
// removed empty, which makes removed_empty_directory_count 2.
TEST(GuardedEntryDeletion, ADirectoryOfDeletableFilesGoesEntirely) {
    RuleRoot r;
    fs::create_directories(r.root / "cache" / "sub");
    test::write_file(r.root / "cache" / "a", "aaa");
    test::write_file(r.root / "cache" / "sub" / "b", "bb");
    std::vector<fs::path> progressed;
    // Progress fires once per deleted file, not per directory, so exactly two paths are collected.
    r.context.item_progress = [&](util::LazyPath& p, const RuleItemCounters&) { progressed.push_back(p.get()); };
    RuleItemCounters counters;
    EXPECT_TRUE(r.run("cache", counters));
    EXPECT_EQ(counters.matched_bytes, 5U);
    EXPECT_EQ(counters.released_bytes, 5U);
    EXPECT_EQ(counters.affected_item_count, 2U);
    EXPECT_EQ(counters.failed_item_count, 0U);
    EXPECT_EQ(counters.removed_empty_directory_count, 2U);
    EXPECT_EQ(progressed.size(), 2U);
    // The root is empty, which shows "cache" itself went once it was emptied.
    EXPECT_TRUE(names_in(r.root).empty());
}

TEST(GuardedEntryDeletion, WhatIsLeftAloneWithoutACount) {
    RuleRoot r;
    fs::create_directories(r.root / "cache" / "empty");
    fs::create_directories(r.root / "cache" / "excluded");
    test::write_file(r.root / "cache" / "excluded" / "x", "x");
    test::write_file(r.root / "cache" / "keep.txt", "k");
    test::write_file(r.root / "cache" / "drop.tmp", "dd");
    // Contents under the exclusion are neither deleted nor counted as failures.
    r.context.excluded_derived_roots = {r.root / "cache" / "excluded"};
    // Every non-file is selected so directories are entered, but only .tmp files are taken. As a
    // result "keep.txt" stays silently, as an unmatched item rather than a failure.
    r.context.matcher = [](const WalkedEntry& e, const platform::EntryFacts& f) {
        return f.type != platform::EntryType::File || e.name.extension() == ".tmp";
    };
    RuleItemCounters counters;
    // Only "drop.tmp" is affected and nothing fails, so the result is false only because "cache"
    // survives. "empty" stays because empty_directory_removable is unset.
    EXPECT_FALSE(r.run("cache", counters));
    EXPECT_EQ(counters.affected_item_count, 1U);
    EXPECT_EQ(counters.failed_item_count, 0U);
    EXPECT_EQ(names_in(r.root / "cache"), (std::set<std::string>{"empty", "excluded", "keep.txt"}));

    // The empty directory goes only when the rule may remove it, with the identity it was opened with.
    std::vector<platform::EntryIdentity> asked;
    // Records the identity the deletion passes when it asks whether the empty directory may go.
    r.context.empty_directory_removable = [&](const fs::path&, const platform::EntryIdentity& id) {
        asked.push_back(id);
        return true;
    };
    RuleItemCounters again;
    // Targets "empty" directly, with "cache" as the listed parent.
    EXPECT_TRUE(r.run("empty", again, r.root / "cache"));
    EXPECT_EQ(again.removed_empty_directory_count, 1U);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_NE(asked[0].index, 0U);
}

// An entry named like a staging directory is never opened, entered or deleted. It is a failed
// item, logged with why, where an entry of an ordinary name would have been taken up: a
// directory the walk would enter, anything else the rule selects; never inside an exclusion, and
// never when the listing named a staging directory that is gone since.
TEST(GuardedEntryDeletion, StagingNamesStayAndFailWhereTheWalkWouldHaveTakenThem) {
    RuleRoot r;
    const fs::path cache = r.root / "cache";
    // A directory named like a staging directory, holding a foreign file. The walk would enter a
    // directory, so it is a failed item, and its file must survive untouched.
    fs::create_directories(cache / ".sorrelbay-delete-42-1");
    test::write_file(cache / ".sorrelbay-delete-42-1" / "target", "foreign");
    // The matcher does not select this file, so it stays without a failure or a log line.
    test::write_file(cache / ".sorrelbay-delete-7-7.keep", "not selected");
    // The matcher selects this one, so it fails while staying in place.
    test::write_file(cache / ".sorrelbay-delete-8-8.tmp", "selected");
    // A staging name inside an exclusion is neither a failure nor touched.
    fs::create_directories(cache / "excluded" / ".sorrelbay-delete-9-9");
    // This one is removed by the batch hook after listing and before handling, covering a listed
    // staging directory that is gone since.
    fs::create_directories(cache / ".sorrelbay-delete-5-5");
    test::write_file(cache / "drop.tmp", "dd");
    r.context.excluded_derived_roots = {cache / "excluded"};
    r.context.matcher = [](const WalkedEntry& e, const platform::EntryFacts& f) {
        return f.type != platform::EntryType::File || e.name.extension() == ".tmp";
    };
    test::HookedDeletionFs hooked;
    hooked.on_batch = [&](const std::vector<fs::path>& batch) {
        // Batches hold bare names as listed, which is why the name is compared without its parent.
        if (std::find(batch.begin(), batch.end(), ".sorrelbay-delete-5-5") != batch.end()) {
            fs::remove(cache / ".sorrelbay-delete-5-5");
        }
    };
    r.context.file_system = &hooked;
    test::LogCapture logs("warn");
    RuleItemCounters counters;
    EXPECT_FALSE(r.run("cache", counters));
    // The two failures are "-42-1" and "-8-8.tmp"; the one affected item is "drop.tmp".
    EXPECT_EQ(counters.failed_item_count, 2U);
    EXPECT_EQ(counters.affected_item_count, 1U);
    for (const char* name : {".sorrelbay-delete-42-1", ".sorrelbay-delete-8-8.tmp"}) {
        EXPECT_EQ(logs.matching({"cleanup_item_failed", name, "stage=validate_entry",
                                 "reserved for deletion staging directories, was left in place"})
                      .size(),
                  1U)
            << name;
    }
    // Exactly two failure lines in total, so "-7-7.keep", the excluded "-9-9" and the vanished
    // "-5-5" log nothing.
    EXPECT_EQ(logs.matching({"cleanup_item_failed"}).size(), 2U);
    // "drop.tmp" and "-5-5" are gone; every other top-level name is unchanged.
    EXPECT_EQ(names_in(cache), (std::set<std::string>{".sorrelbay-delete-42-1", ".sorrelbay-delete-7-7.keep",
                                                      ".sorrelbay-delete-8-8.tmp", "excluded"}));
    EXPECT_EQ(test::read_file(cache / ".sorrelbay-delete-42-1" / "target"), "foreign");
    EXPECT_TRUE(fs::is_directory(cache / "excluded" / ".sorrelbay-delete-9-9"));
}

TEST(GuardedEntryDeletion, AFileChangedAfterOpeningIsKeptAndCounted) {
    RuleRoot r;
    const fs::path file = r.root / "grows.log";
    test::write_file(file, "12345");
    // The matcher runs after the file is opened. It grows the file from 5 to 7 bytes only on the
    // first call, while the size is still 5, so the change falls between opening and deletion.
    r.context.matcher = [&](const WalkedEntry& e, const platform::EntryFacts&) {
        if (e.path.get() == file && fs::file_size(file) == 5) test::write_file(file, "1234567");  // after opening
        return true;
    };
    test::LogCapture logs("warn");
    RuleItemCounters counters;
    // The grown file is one failed item with nothing affected, and its new content is kept.
    EXPECT_FALSE(r.run("grows.log", counters));
    EXPECT_EQ(counters.failed_item_count, 1U);
    EXPECT_EQ(counters.affected_item_count, 0U);
    EXPECT_EQ(test::read_file(file), "1234567");
    // The change is counted, yet no cleanup_item_failed line is logged for it at warn level.
    EXPECT_TRUE(logs.matching({"cleanup_item_failed"}).empty());
}

TEST(GuardedEntryDeletion, GuardStopAndListingFailuresAreFailures) {
    RuleRoot r;
    fs::create_directories(r.root / "d");
    test::write_file(r.root / "d" / "f", "f");
    // A guard that always reports a stop makes "d" a single failed item. That is one failure for
    // the directory, not one per file, and "f" is never touched.
    r.context.process_guard_stop = [] { return true; };
    RuleItemCounters stopped;
    EXPECT_FALSE(r.run("d", stopped));
    EXPECT_EQ(stopped.failed_item_count, 1U);
    EXPECT_EQ(test::read_file(r.root / "d" / "f"), "f");

    // Clears the stop so the second half reaches listing.
    r.context.process_guard_stop = {};
    test::HookedDeletionFs hooked;
    // Every directory listing is refused with permission denied before it starts.
    hooked.before_list = [](const platform::DirectoryHandle&) -> Result<void, platform::IoError> {
        return Unexpected(test::io_error(platform::IoErrorKind::PermissionDenied, "listing denied"));
    };
    r.context.file_system = &hooked;
    test::LogCapture logs("warn");
    RuleItemCounters denied;
    EXPECT_FALSE(r.run("d", denied));
    // Access denied is not deleted: a failure like any other.
    EXPECT_EQ(denied.failed_item_count, 1U);
    // The failure line names the read_directory stage and quotes the injected error text.
    EXPECT_FALSE(logs.matching({"cleanup_item_failed", "stage=read_directory", "\"listing denied\""}).empty());
}

TEST(GuardedEntryDeletion, FailureLoggingStopsAfterTwentyButCountingDoesNot) {
    test::LogCapture logs("warn");
    RuleItemCounters counters;
    // Twenty-three failures through the logging helper alone.
    for (int i = 0; i < 23; ++i) log_item_failure(fs::path("p") / std::to_string(i), "delete_file", "boom", counters);
    // Every call raises logged_failure_count, while failed_item_count stays 0, so counting the
    // item itself is left to the caller.
    EXPECT_EQ(counters.logged_failure_count, 23U);
    EXPECT_EQ(counters.failed_item_count, 0U);
    // The log format is path, stage, outcome=skipped and the quoted error. Only the first 20 of
    // the 23 calls produce a line.
    EXPECT_EQ(logs.matching({"cleanup_item_failed path=", " stage=delete_file outcome=skipped error=\"boom\""}).size(),
              20U);
    // A single suppression line stands in for failures 21 to 23.
    EXPECT_EQ(logs.matching({"cleanup_item_failures_suppressed additional_failures=true"}).size(), 1U);
}

TEST(GuardedEntryDeletion, WholeDirectoryPassForTopLevelDirectories) {
    RuleRoot r;
    fs::create_directories(r.root / "top" / "nested");
    test::write_file(r.root / "top" / "nested" / "a", "abcd");
    test::write_file(r.root / "top" / "b", "b");
    // With whole_directory set, a top-level directory is taken in one pass. Here that is
    // "nested/a" (4 bytes) plus "b" (1 byte), so 5 bytes over 2 affected files.
    r.context.whole_directory = true;
    RuleItemCounters counters;
    EXPECT_TRUE(r.run("top", counters));
    EXPECT_EQ(counters.released_bytes, 5U);
    EXPECT_EQ(counters.matched_bytes, 5U);
    EXPECT_EQ(counters.affected_item_count, 2U);
    EXPECT_TRUE(names_in(r.root).empty());

    // A pass that fails before touching anything falls back to the careful walk.
    fs::create_directories(r.root / "again");
    test::write_file(r.root / "again" / "c", "cc");
    test::HookedDeletionFs hooked;
    int renames = 0;
    // The first rename is refused and later ones succeed. The whole-directory pass therefore fails
    // before touching anything, and the ordinary walk deletes "c" with no failure.
    hooked.before_rename = [&](const auto&, const auto&, const auto&, const auto&) -> Result<void, platform::IoError> {
        if (renames++ == 0) return Unexpected(test::io_error(platform::IoErrorKind::Other, "first move refused"));
        return {};
    };
    r.context.file_system = &hooked;
    test::LogCapture logs("info");
    RuleItemCounters fallback;
    EXPECT_TRUE(r.run("again", fallback));
    EXPECT_EQ(fallback.affected_item_count, 1U);
    EXPECT_EQ(fallback.failed_item_count, 0U);
    // The fallback is logged with the "failed to prepare" error, at a level the info capture sees.
    EXPECT_FALSE(logs.matching({"cleanup_complete_directory_fallback path=", "error=\"failed to prepare"}).empty());
}

TEST(GuardedEntryDeletion, APartlyDeletedWholeDirectoryIsMeasuredAndCountedOnce) {
    RuleRoot r;
    fs::create_directories(r.root / "top");
    test::write_file(r.root / "top" / "a", "aaaa");
    test::write_file(r.root / "top" / "b", "aaaa");
    test::write_file(r.root / "top" / "c", "aaaa");
    r.context.whole_directory = true;
    test::HookedDeletionFs hooked;
    int deletes = 0;
    // Only the second file deletion of the pass is denied.
    hooked.before_delete_file = [&](const auto&, const auto&) -> Result<void, platform::IoError> {
        if (++deletes == 2) return Unexpected(test::io_error(platform::IoErrorKind::PermissionDenied, "denied"));
        return {};
    };
    r.context.file_system = &hooked;
    test::LogCapture logs("warn");
    RuleItemCounters counters;
    EXPECT_FALSE(r.run("top", counters));
    EXPECT_EQ(counters.failed_item_count, 1U);
    // One 4-byte file went before the denial, and the partial pass counts as a single failure.
    EXPECT_EQ(counters.affected_item_count, 1U);
    EXPECT_EQ(counters.released_bytes, 4U);
    // Released plus the remainder that was moved back.
    EXPECT_EQ(counters.matched_bytes, 12U);
    // The two remaining files are back in "top" under their names.
    EXPECT_EQ(names_in(r.root / "top").size(), 2U);
    EXPECT_FALSE(logs.matching({"stage=delete_directory", "partially deleted; remaining contents were restored"}).empty());
}

#if !defined(_WIN32)

TEST(GuardedEntryDeletion, LinksAreNeverFollowedAndSelectedOnesFail) {
    RuleRoot r;
    const fs::path outside = r.dir.path() / "outside";
    fs::create_directories(outside / "d");
    test::write_file(outside / "precious", "keep");
    test::write_file(outside / "d" / "inner", "keep");
    fs::create_directories(r.root / "cache");
    // A selected file link to a file outside the root.
    fs::create_symlink(outside / "precious", r.root / "cache" / "file-link.tmp");
    // A selected directory link: it has no extension, so the matcher takes it.
    fs::create_directory_symlink(outside / "d", r.root / "cache" / "dir-link");
    // A link that the matcher does not select, so it stays without a failure.
    fs::create_symlink(outside / "precious", r.root / "cache" / "ignored-link.keep");
    // A selected FIFO, which is neither a regular file nor a directory.
    ASSERT_EQ(::mkfifo((r.root / "cache" / "fifo.tmp").c_str(), 0600), 0);
    test::write_file(r.root / "cache" / "real.tmp", "rr");
    r.context.matcher = [](const WalkedEntry& e, const platform::EntryFacts&) {
        return e.name.extension() != ".keep";
    };
    test::LogCapture logs("warn");
    RuleItemCounters counters;
    EXPECT_FALSE(r.run("cache", counters));
    // "real.tmp" is the only affected item.
    EXPECT_EQ(counters.failed_item_count, 3U);  // the two selected links and the FIFO
    EXPECT_EQ(counters.affected_item_count, 1U);
    EXPECT_EQ(logs.matching({"\"selected entry is a link\"", "stage=validate_entry"}).size(), 2U);
    EXPECT_EQ(logs.matching({"fifo.tmp", "stage=validate_entry",
                             "\"selected entry is neither a regular file nor a directory\""})
                  .size(),
              1U);
    // The link targets outside the root keep their content, so neither link was followed.
    EXPECT_EQ(test::read_file(outside / "precious"), "keep");
    EXPECT_EQ(test::read_file(outside / "d" / "inner"), "keep");
    // Everything but "real.tmp" is still there.
    EXPECT_EQ(names_in(r.root / "cache"),
              (std::set<std::string>{"dir-link", "fifo.tmp", "file-link.tmp", "ignored-link.keep"}));
}

TEST(GuardedEntryDeletion, AFileThatCannotBeDeletedIsAFailedItem) {
    RuleRoot r;
    fs::create_directories(r.root / "d");
    test::write_file(r.root / "d" / "held", "held");
    test::write_file(r.root / "d" / "free", "free");
    // Makes "held" undeletable for the life of the guard. The test is skipped where the file
    // system has no immutable attribute.
    test::Undeletable held(r.root / "d" / "held");
    if (!held.ok()) GTEST_SKIP() << "cannot make a file undeletable here (no immutable attribute on this file system)";
    RuleItemCounters counters;
    EXPECT_FALSE(r.run("d", counters));
    // "held" fails and "free" (4 bytes) is released. Matched bytes are 8 because both files were
    // measured.
    EXPECT_EQ(counters.failed_item_count, 1U);
    EXPECT_EQ(counters.affected_item_count, 1U);
    EXPECT_EQ(counters.released_bytes, 4U);
    EXPECT_EQ(counters.matched_bytes, 8U);
    EXPECT_EQ(test::read_file(r.root / "d" / "held"), "held");
    // "d" survives because "held" is still inside it.
    EXPECT_EQ(names_in(r.root / "d"), std::set<std::string>{"held"});
}

TEST(GuardedEntryDeletion, ALinkedDirectoryIsNeverEnteredAndALinkedPathNeverValidates) {
    RuleRoot r;
    const fs::path outside = r.dir.path() / "outside";
    fs::create_directories(outside / "inner");
    test::write_file(outside / "inner" / "f", "keep");
    // "via" is a link to a directory outside the root, selected because no matcher is set.
    fs::create_directory_symlink(outside, r.root / "via");
    test::LogCapture logs("warn");
    RuleItemCounters counters;
    // The link is a single failed item and is never entered, so the file behind it keeps its
    // content.
    EXPECT_FALSE(r.run("via", counters));
    EXPECT_EQ(counters.failed_item_count, 1U);
    EXPECT_EQ(logs.matching({"\"selected entry is a link\""}).size(), 1U);
    EXPECT_EQ(test::read_file(outside / "inner" / "f"), "keep");
    // A path that passes through the link is rejected by the root check, with the error text given
    // below.
    auto inside = ensure_path_inside_rule_root(r.root / "via" / "inner", r.root);
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error(), "path contains a link or reparse point");
}

#endif

}  // namespace
}  // namespace sorrelbay::core::cleanup
