// Rule execution on real linux trees with real links, swapped ancestors and mounts below the rule
// root, for each way a rule deletes (entry by entry, a whole top-level directory, the whole
// root): nothing outside the root is ever touched, nothing is left in staging.

#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/cleanup/apply/rule_execution.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"
#include "unit/core/cleanup/apply/rule_execution_test_support.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;

using test::plan_for;
// Each test that loops over these ways builds a fresh fixture per way, so what one way deletes or
// leaves cannot hide or cause another way's result; label failures with `way.name`.
const auto& kWays = test::kDeletionWays;

// Files outside the rule root that links and mounts point at.
struct Outside {
    // Puts files at three depths, so a directory link to `d`, a link to the whole directory and a
    // link to a single file each have something behind them that a followed link would reach.
    explicit Outside(const fs::path& dir) : dir(dir) {
        fs::create_directories(dir / "d" / "deeper");
        test::write_file(dir / "precious.tmp", "keep");
        test::write_file(dir / "d" / "inner.tmp", "keep");
        test::write_file(dir / "d" / "deeper" / "deepest.tmp", "keep");
    }
    // Checks file contents, not mere existence, so a deletion and an overwrite through a link both
    // fail the check; `way` only labels the failure.
    void expect_intact(const char* way) const {
        EXPECT_EQ(test::read_file(dir / "precious.tmp"), "keep") << way;
        EXPECT_EQ(test::read_file(dir / "d" / "inner.tmp"), "keep") << way;
        EXPECT_EQ(test::read_file(dir / "d" / "deeper" / "deepest.tmp"), "keep") << way;
    }
    fs::path dir;
};

// Uses `symlink_status`, which looks at the link itself and not its target. The `error_code`
// overload makes a missing path report false instead of throwing, so a link that was deleted fails
// the expectation cleanly.
bool is_link_entry(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// Four links, to a directory, to a file, to the whole outside directory from three levels down,
// and one directly under the root; after the run every one must still be a link, so none was
// followed and none was removed.
TEST(RuleWalkSafety, LinksAreNeverFollowedNorDeleted) {
    for (const auto& way : kWays) {
        test::RuleFixture f;
        const Outside outside(f.outside);
        fs::create_directories(f.root / "cache" / "nested" / "deeper");
        test::write_file(f.root / "cache" / "a.tmp", "aa");
        test::write_file(f.root / "cache" / "nested" / "deeper" / "b.tmp", "bb");
        fs::create_directory_symlink(f.outside / "d", f.root / "cache" / "dir-link.tmp");
        fs::create_symlink(f.outside / "precious.tmp", f.root / "cache" / "file-link.tmp");
        // Links back to all of `outside` from deep inside the tree, so a walk that followed it
        // would reach every file `Outside` guards.
        fs::create_directory_symlink(f.outside, f.root / "cache" / "nested" / "deeper" / "up.tmp");
        fs::create_symlink(f.outside / "d" / "inner.tmp", f.root / "top-link.tmp");
        const auto plan = plan_for(way, f.root);
        const auto result = f.run(plan);

        outside.expect_intact(way.name);
        // The links the run refuses count as failed items, which is what makes the run partial
        // rather than completed.
        EXPECT_EQ(result.status, CleanupActionStatus::partial) << way.name;
        EXPECT_GE(result.failed_item_count, 1U) << way.name;
        for (const fs::path& link : {f.root / "cache" / "dir-link.tmp", f.root / "cache" / "file-link.tmp",
                                    f.root / "cache" / "nested" / "deeper" / "up.tmp", f.root / "top-link.tmp"}) {
            EXPECT_TRUE(is_link_entry(link)) << way.name << ": " << link;
        }
        // Checks below `f.base`, the parent of both root and outside, so staging left anywhere in
        // the sandbox is caught.
        EXPECT_FALSE(test::staging_left_below(f.base)) << way.name;
    }
}

// The walk is only observed through the hooked file system: the stat hook fires when the walk has
// judged an entry, and the delete hook fires when the walk is already deleting files inside a
// directory.
TEST(RuleWalkSafety, AnAncestorSwappedForALinkIsNeverEntered) {
    // "sub" becomes a link to the outside between the look at it and the step into it, or after
    // the walk is inside it (then what the walk holds is the real directory, moved away).
    for (const bool while_inside : {false, true}) {
        test::RuleFixture f;
        const Outside outside(f.outside);
        fs::create_directories(f.root / "cache" / "sub");
        for (int i = 0; i < 4; ++i) test::write_file(f.root / "cache" / "sub" / ("f" + std::to_string(i) + ".tmp"), "x");
        test::HookedDeletionFs hooked;
        // Makes the swap happen once; without it every later stat or deletion would try to rename
        // again.
        bool swapped = false;
        // Moves the real `sub` out of the root to `f.base / "moved"` and puts a link to
        // `outside/d` in its place, so a walk that re-resolves the path lands outside.
        const auto swap = [&] {
            swapped = true;
            fs::rename(f.root / "cache" / "sub", f.base / "moved");
            fs::create_directory_symlink(f.outside / "d", f.root / "cache" / "sub");
        };
        // Swaps right after the walk has seen "sub" as a directory, and before it steps in.
        hooked.after_stat = [&](const auto&, const fs::path& name, auto& facts) -> Result<void, platform::IoError> {
            if (!while_inside && !swapped && name == "sub" && facts.type == platform::EntryType::Directory) swap();
            return {};
        };
        // The first file deletion means the walk is already inside `sub`, so the swap leaves it
        // holding the moved directory.
        hooked.before_delete_file = [&](const auto&, const auto&) -> Result<void, platform::IoError> {
            if (while_inside && !swapped) swap();
            return {};
        };
        f.context.file_system = &hooked;
        const auto plan = plan_for(kWays[0], f.root);
        const auto result = f.run(plan);

        // Without this the hooks might never have fired, and the remaining checks would pass
        // without testing a swap.
        ASSERT_TRUE(swapped) << while_inside;
        outside.expect_intact(while_inside ? "inside" : "before");
        EXPECT_TRUE(is_link_entry(f.root / "cache" / "sub"));
        EXPECT_EQ(result.status, CleanupActionStatus::partial);
        EXPECT_FALSE(test::staging_left_below(f.base));
        // All four files still in the moved directory show the walk refused `sub` before deleting
        // anything in it.
        if (!while_inside) {
            // Refused before anything in it was touched.
            EXPECT_EQ(test::tree_of(f.base / "moved").size(), 4U);
        }
    }
}

// `tmpfs` puts a separate file system below the root, and `bind` exposes the outside directory
// there; in neither case may the walk cross into the mount.
TEST(RuleWalkSafety, MountsBelowTheRootAreNeverCrossed) {
    struct MountCase {
        const char* name;
        bool bind;
    };
    for (const MountCase mc : {MountCase{"tmpfs", false}, MountCase{"bind", true}}) {
        for (const auto& way : kWays) {
            test::RuleFixture f;
            const Outside outside(f.outside);
            const fs::path point = f.root / "cache" / "mnt.tmp";
            fs::create_directories(point);
            test::write_file(f.root / "cache" / "a.tmp", "a");
            const int rc = mc.bind ? ::mount(f.outside.c_str(), point.c_str(), nullptr, MS_BIND, nullptr)
                                   : ::mount("sorrelbay-test", point.c_str(), "tmpfs", 0, "size=64k");
            // Mounting needs privileges. `GTEST_SKIP` returns from the whole test body, so a
            // refused mount ends every remaining case and not only this one.
            if (rc != 0) GTEST_SKIP() << "cannot mount here (" << mc.name << "): " << std::strerror(errno);
            test::MountGuard guard(point);
            // Written after mounting, so the file lives on the tmpfs and not in the directory
            // underneath.
            if (!mc.bind) test::write_file(point / "on-tmpfs.tmp", "mounted");

            const auto plan = plan_for(way, f.root);
            const auto result = f.run(plan);
            if (mc.bind) {
                outside.expect_intact(way.name);
            } else {
                EXPECT_EQ(test::read_file(point / "on-tmpfs.tmp"), "mounted") << way.name;
            }
            // The mount point itself stays a directory, since removing it would mean crossing into
            // or detaching the mount.
            EXPECT_TRUE(fs::is_directory(point)) << mc.name << " " << way.name;
            EXPECT_EQ(result.status, CleanupActionStatus::partial) << mc.name << " " << way.name;
            EXPECT_FALSE(test::staging_left_below(f.base)) << mc.name << " " << way.name;
        }
    }
}

TEST(RuleWalkSafety, SpecialEntriesUnderAWholeRootRuleStayAsFailedItems) {
    test::LogCapture logs("warn");
    test::RuleFixture f;
    fs::create_directories(f.root / "sub");
    fs::create_directories(f.root / "gone" / "empty");
    test::write_file(f.root / "a", "aaa");
    test::write_file(f.root / "sub" / "b", "bb");
    // A FIFO is neither a regular file nor a directory, so whole-root deletion has to leave it in
    // place.
    ASSERT_EQ(::mkfifo((f.root / "sub" / "pipe").c_str(), 0600), 0) << std::strerror(errno);
    // `kWays[2]` is the whole-root way.
    const auto plan = plan_for(kWays[2], f.root);
    const auto result = f.run(plan);
    EXPECT_EQ(result.status, CleanupActionStatus::partial);
    // Worked counts: the FIFO is the only failed item; `a` (3 bytes) and `sub/b` (2 bytes) are the
    // two affected items, which gives 3 + 2 = 5 released bytes.
    EXPECT_EQ(result.failed_item_count, 1U);
    EXPECT_EQ(result.affected_item_count, 2U);
    EXPECT_EQ(result.released_bytes, 5U);
    const std::string pipe = (f.root / "sub" / "pipe").string();
    // Exactly one warning names the FIFO's path and the `delete_directory` stage, so the failure
    // is reported once and not once per ancestor.
    EXPECT_EQ(logs.matching({"cleanup_item_failed", pipe, "stage=delete_directory",
                             "neither a regular file nor a directory was left in place during directory tree deletion"})
                  .size(),
              1U);
    // The FIFO stays, with the directories that hold it.
    EXPECT_EQ(test::tree_of(f.root), (std::set<std::string>{"sub", "sub/pipe"}));
    // `lstat` confirms that the entry left behind is still the FIFO itself.
    struct stat st {};
    ASSERT_EQ(::lstat((f.root / "sub" / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(test::staging_left_below(f.base));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup

#endif
