// Link, mount, special-entry and permission safety of permanent deletion on real linux trees.

#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "core/filesystem/permanent_delete.hpp"
#include "support/sandbox.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

namespace sorrelbay::core::filesystem {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreadable directory give an empty set instead of
// throwing.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) out.insert(entry.path().filename().string());
    return out;
}

// A name with this prefix below `dir` is a staging directory that a deletion did not remove; every
// test that fails a deletion expects none to remain.
bool has_staging_leftover(const fs::path& dir) {
    for (const auto& name : names_in(dir)) {
        if (name.rfind(".sorrelbay-delete-", 0) == 0) return true;
    }
    return false;
}

// The staged item of the one deletion under way below `dir`.
fs::path staged_item(const fs::path& dir) {
    // Returns an empty path when no deletion is staged below `dir`, so callers must only use it
    // while one is under way.
    for (const auto& name : names_in(dir)) {
        if (name.rfind(".sorrelbay-delete-", 0) == 0) return dir / name / "target";
    }
    return {};
}

// symlink_status does not follow the entry, so a link to a directory still reports as a link; a
// missing path gives false.
bool is_link_entry(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// A tree with an outside file and an outside directory that must survive everything.
struct Fixture {
    // The members are initialized in declaration order, so `dir` exists before `outside` and
    // `root` are derived from it.
    test::TempDir dir;
    fs::path outside = dir.path() / "outside";
    fs::path root = dir.path() / "root";

    Fixture() {
        fs::create_directories(outside / "precious-dir");
        test::write_file(outside / "precious.txt", "keep me");
        test::write_file(outside / "precious-dir" / "inner.txt", "keep me too");
        fs::create_directories(root);
    }

    void expect_outside_intact() const {
        EXPECT_EQ(test::read_file(outside / "precious.txt"), "keep me");
        EXPECT_EQ(test::read_file(outside / "precious-dir" / "inner.txt"), "keep me too");
    }
};

using EntryPoint = PermanentDeleteResult (*)(PermanentDeleteTarget);

// Three entry points are given one signature so a single table can run each against the same tree.
PermanentDeleteResult whole(PermanentDeleteTarget t) { return permanently_delete_file_or_directory(std::move(t), 1, 1); }
PermanentDeleteResult tree(PermanentDeleteTarget t) {
    return permanently_delete_directory_tree(std::move(t), util::never_cancelled());
}
PermanentDeleteResult contents(PermanentDeleteTarget t) {
    return permanently_delete_directory_contents(std::move(t), util::never_cancelled());
}

struct ModeCase {
    const char* name;
    EntryPoint run;
    const char* link_text;
};

// The whole and tree modes share one link message and contents mode has its own; tests pick single
// modes by index, 1 for tree and 2 for contents.
const ModeCase kDirectoryModes[] = {
    {"whole", whole, "a link or reparse point appeared during directory tree deletion"},
    {"tree", tree, "a link or reparse point appeared during directory tree deletion"},
    {"contents", contents, "a link or reparse point appeared during directory contents deletion"},
};

// Each case must be refused when the target is opened, before any deletion starts, including a
// dangling link whose target does not exist.
TEST(PermanentDeleteLinks, LinksAndLinkedAncestorsCannotBeTargets) {
    Fixture f;
    fs::create_symlink(f.outside / "precious.txt", f.root / "file-link");
    fs::create_directory_symlink(f.outside / "precious-dir", f.root / "dir-link");
    fs::create_directory_symlink(f.outside, f.root / "linked-ancestor");
    fs::create_symlink(f.root / "nowhere", f.root / "dangling");

    struct Case {
        fs::path path;
        const char* message;
    };
    const Case cases[] = {
        {f.root / "file-link", "path contains a link or reparse point"},
        {f.root / "dir-link", "path contains a link or reparse point"},
        {f.root / "dangling", "path contains a link or reparse point"},
        {f.root / "linked-ancestor" / "precious.txt", "path contains a link or reparse point"},
        {f.root / "linked-ancestor" / "precious-dir", "path contains a link or reparse point"},
    };
    for (const auto& c : cases) {
        auto target = open_deletion_target(c.path);
        ASSERT_FALSE(target) << c.path;
        EXPECT_EQ(target.error().message, c.message) << c.path;
        EXPECT_EQ(target.error().kind, PermanentDeleteErrorKind::Other);
    }
    f.expect_outside_intact();
    // The refusal leaves the link entry itself in place.
    EXPECT_TRUE(is_link_entry(f.root / "file-link"));
}

TEST(PermanentDeleteLinks, ALinkFoundOnTheWayToTheTargetIsRefusedByTheDescriptorWalk) {
    // The guard reads paths; the descriptor walk must refuse a link on its own as well, as a
    // component can become a link between the two.
    Fixture f;
    // Opening the root with a path through the link fails outright.
    fs::create_directory_symlink(f.outside, f.root / "via");
    test::HookedDeletionFs hooked;
    auto parent = hooked.open_directory_path(f.root / "via", {});
    ASSERT_FALSE(parent);
    auto sub = hooked.open_directory_path(f.root, {});
    ASSERT_TRUE(sub);
    // The handle walk refuses the link by name, yet stat_at still reports it as a link with the
    // 0x400 attribute bit set.
    EXPECT_FALSE(hooked.open_subdirectory(*sub, "via"));
    auto facts = hooked.stat_at(*sub, "via");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->type, platform::EntryType::Link);
    EXPECT_EQ(facts->attributes & 0x400U, 0x400U);
}

TEST(PermanentDeleteLinks, LinksInsideADeletedDirectoryStopTheWalksAndSurvive) {
    // The whole-directory mode removes links themselves instead (its own tests).
    for (const auto& mode : {kDirectoryModes[1], kDirectoryModes[2]}) {
        Fixture f;
        const fs::path item = f.root / "cache";
        fs::create_directories(item / "sub");
        test::write_file(item / "sub" / "a.tmp", "aaaa");
        fs::create_symlink(f.outside / "precious.txt", item / "sub" / "zz-file-link");
        fs::create_directory_symlink(f.outside / "precious-dir", item / "zz-dir-link");

        // Each mode must fail on the first link it meets, restore the staged item and leave both
        // links unfollowed.
        auto result = mode.run(*open_deletion_target(item));
        ASSERT_FALSE(result) << mode.name;
        EXPECT_NE(result.error().message.find(mode.link_text), std::string::npos)
            << mode.name << ": " << result.error().message;
        EXPECT_FALSE(has_staging_leftover(f.root)) << mode.name;
        // The links are back in place, unfollowed.
        EXPECT_TRUE(is_link_entry(item / "zz-dir-link")) << mode.name;
        EXPECT_TRUE(is_link_entry(item / "sub" / "zz-file-link")) << mode.name;
        f.expect_outside_intact();
    }
}

TEST(PermanentDeleteLinks, ADirectoryReplacedByALinkAfterOpeningIsNotFollowed) {
    for (const auto& mode : kDirectoryModes) {
        Fixture f;
        const fs::path item = f.root / "cache";
        fs::create_directories(item);
        test::write_file(item / "x", "x");
        // The target is opened before the swap, so it holds the original directory while its path
        // later names a link.
        auto target = open_deletion_target(item);
        ASSERT_TRUE(target);
        // The original directory moves to "moved" and a link to the outside takes its path;
        // deletion must detect the change and leave "moved/x" untouched.
        fs::rename(item, f.root / "moved");
        fs::create_directory_symlink(f.outside, item);

        auto result = mode.run(std::move(*target));
        ASSERT_FALSE(result) << mode.name;
        EXPECT_EQ(result.error().message,
                  "the item was not deleted and was restored: the item was replaced before permanent deletion")
            << mode.name;
        EXPECT_EQ(result.error().kind, PermanentDeleteErrorKind::Changed);
        EXPECT_TRUE(is_link_entry(item)) << mode.name;
        EXPECT_EQ(test::read_file(f.root / "moved" / "x"), "x");
        f.expect_outside_intact();
    }
}

TEST(PermanentDeleteLinks, ASubdirectorySwappedForALinkMidWalkIsNotEntered) {
    for (const auto& mode : kDirectoryModes) {
        Fixture f;
        const fs::path item = f.root / "cache";
        fs::create_directories(item / "sub");
        test::write_file(item / "sub" / "y", "y");
        test::HookedDeletionFs hooked;
        bool swapped = false;
        // The hook fires only after stat_at has reported "sub" as a directory, so the swap lands
        // between that check and the opening of "sub"; `swapped` limits it to the first time.
        hooked.after_stat = [&](const platform::DirectoryHandle&, const fs::path& name,
                                platform::EntryFacts& facts) -> Result<void, platform::IoError> {
            if (name == "sub" && facts.type == platform::EntryType::Directory && !swapped) {
                // Between the check and the opening, "sub" becomes a link to the outside.
                swapped = true;
                // During deletion the item sits staged below the root, so the swap is made on the
                // staged copy rather than at the item's own path.
                const fs::path staged_sub = staged_item(f.root) / "sub";
                fs::rename(staged_sub, f.root / "sub-moved");
                fs::create_directory_symlink(f.outside, staged_sub);
            }
            return {};
        };
        // The hooked file system is passed to open_deletion_target, so every later step of the
        // deletion goes through it.
        auto target = open_deletion_target(item, {}, hooked);
        ASSERT_TRUE(target);
        auto result = mode.run(std::move(*target));
        ASSERT_FALSE(result) << mode.name;
        EXPECT_NE(result.error().message.find(mode.link_text), std::string::npos)
            << mode.name << ": " << result.error().message;
        EXPECT_TRUE(swapped);
        // The restored item now holds the link in place of "sub", and the real contents are in
        // "sub-moved".
        EXPECT_TRUE(is_link_entry(item / "sub")) << mode.name;
        EXPECT_EQ(test::read_file(f.root / "sub-moved" / "y"), "y");
        f.expect_outside_intact();
    }
}

TEST(PermanentDeleteLinks, SpecialEntriesAreNeverDeletedAndAreReportedAsKept) {
    Fixture f;
    const fs::path fifo = f.root / "pipe";
    // A FIFO given as the target itself is refused outright.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    auto refused = open_deletion_target(fifo);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "only regular files and directories can be permanently deleted");

    const fs::path item = f.root / "cache";
    fs::create_directories(item / "sub");
    ASSERT_EQ(::mkfifo((item / "sub" / "fifo").c_str(), 0600), 0);
    test::write_file(item / "sub" / "a", "aa");
    test::write_file(item / "b", "b");
    // Contents mode deletes "sub/a" and "b", 2 items and 2 + 1 = 3 bytes, keeps the FIFO and
    // reports it by its path relative to the item; "sub" stays because it still holds the FIFO.
    auto cleaned = permanently_delete_directory_contents(*open_deletion_target(item), util::never_cancelled());
    ASSERT_TRUE(cleaned) << cleaned.error().message;
    EXPECT_EQ(cleaned->affected_item_count, 2U);
    EXPECT_EQ(cleaned->released_bytes, 3U);
    EXPECT_EQ(cleaned->kept_count, 1U);
    ASSERT_EQ(cleaned->kept_entries.size(), 1U);
    EXPECT_EQ(cleaned->kept_entries[0].path, fs::path("sub") / "fifo");
    EXPECT_EQ(cleaned->kept_entries[0].reason, kContentsSpecialEntryKept);
    EXPECT_EQ(names_in(item / "sub"), std::set<std::string>{"fifo"});

    // A tree keeps it too, with the directories above it, and goes back to its place.
    test::write_file(item / "sub" / "c", "ccc");
    fs::create_directories(item / "empty");
    // The tree now holds sub/fifo, sub/c and the empty "empty"; "c" gives the 3 released bytes,
    // "empty" goes too, and "sub" and the item stay to hold the FIFO.
    auto whole_tree = permanently_delete_directory_tree(*open_deletion_target(item), util::never_cancelled());
    ASSERT_TRUE(whole_tree) << whole_tree.error().message;
    EXPECT_EQ(whole_tree->affected_item_count, 1U);
    EXPECT_EQ(whole_tree->released_bytes, 3U);
    EXPECT_EQ(whole_tree->kept_count, 1U);
    ASSERT_EQ(whole_tree->kept_entries.size(), 1U);
    EXPECT_EQ(whole_tree->kept_entries[0].path, fs::path("sub") / "fifo");
    EXPECT_EQ(whole_tree->kept_entries[0].reason, kTreeSpecialEntryKept);
    EXPECT_EQ(names_in(item), std::set<std::string>{"sub"});
    EXPECT_EQ(names_in(item / "sub"), std::set<std::string>{"fifo"});

    // A whole directory goes entirely or not at all.
    test::write_file(item / "d", "dd");
    // The whole-directory mode must fail on the FIFO and put everything back, so the FIFO is still
    // a FIFO and no staging remains.
    auto all_or_nothing = permanently_delete_file_or_directory(*open_deletion_target(item), 2, 1);
    ASSERT_FALSE(all_or_nothing);
    EXPECT_NE(all_or_nothing.error().message.find("neither a regular file nor a directory"), std::string::npos)
        << all_or_nothing.error().message;
    EXPECT_TRUE(all_or_nothing.error().remainder_restored);
    struct stat st {};
    ASSERT_EQ(::lstat((item / "sub" / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(has_staging_leftover(f.root));
}

TEST(PermanentDeleteLinks, MountsBelowTheItemAreNeverCrossed) {
    struct MountCase {
        const char* name;
        bool bind;
    };
    // Each mount kind is tried with each mode; mounting needs privileges, so the test skips when
    // the mount fails.
    for (const MountCase mc : {MountCase{"tmpfs", false}, MountCase{"bind", true}}) {
        for (const auto& mode : kDirectoryModes) {
            Fixture f;
            const fs::path item = f.root / "cache";
            const fs::path point = item / "mnt";
            fs::create_directories(point);
            test::write_file(item / "a", "a");
            const int rc = mc.bind ? ::mount((f.outside).c_str(), point.c_str(), nullptr, MS_BIND, nullptr)
                                   : ::mount("sorrelbay-test", point.c_str(), "tmpfs", 0, "size=64k");
            if (rc != 0) GTEST_SKIP() << "cannot mount (" << mc.name << "): " << std::strerror(errno);
            // The guard is created right after the mount succeeds, so the mount is detached even
            // when an ASSERT below ends the test.
            test::MountGuard guard(point);
            if (!mc.bind) test::write_file(point / "on-tmpfs", "mounted");

            // The mount point itself, and anything under it, is not a target.
            EXPECT_FALSE(open_deletion_target(point)) << mc.name;
            auto inner = open_deletion_target(mc.bind ? point / "precious.txt" : point / "on-tmpfs");
            ASSERT_FALSE(inner) << mc.name;
            EXPECT_EQ(inner.error().message, "path contains a link or reparse point");

            auto result = mode.run(*open_deletion_target(item));
            ASSERT_FALSE(result) << mc.name << " " << mode.name;
            // Either the mount point is seen as a link, or the busy mount point cannot be moved.
            EXPECT_TRUE(result.error().message.find(mode.link_text) != std::string::npos ||
                        result.error().message.find("failed to prepare the item") != std::string::npos)
                << mc.name << " " << mode.name << ": " << result.error().message;
            if (mc.bind) {
                f.expect_outside_intact();
            } else {
                EXPECT_EQ(test::read_file(point / "on-tmpfs"), "mounted");
            }
            // Whatever the mode, the mount point directory is still there afterwards.
            EXPECT_TRUE(fs::exists(item / "mnt"));
        }
    }
}

TEST(PermanentDeleteLinks, AnItemThatCannotBeDeletedIsAFailureNeverGone) {
    Fixture f;
    const fs::path item = f.root / "cache";
    fs::create_directories(item / "locked");
    test::write_file(item / "locked" / "held", "held");
    test::write_file(item / "free", "free");
    // As root the file is made immutable; otherwise "locked" is made read-only, which also keeps
    // "held" from being removed. The test skips when neither works.
    test::Undeletable held(item / "locked" / "held");
    if (!held.ok()) GTEST_SKIP() << "cannot make a file undeletable here (no immutable attribute on this file system)";

    // The same fixture serves every mode, which works only because each failure restores the item
    // and leaves no staging behind.
    for (const auto& mode : kDirectoryModes) {
        auto result = mode.run(*open_deletion_target(item));
        ASSERT_FALSE(result) << mode.name;
        EXPECT_EQ(result.error().kind, PermanentDeleteErrorKind::PermissionDenied)
            << mode.name << ": " << result.error().message;
        EXPECT_EQ(test::read_file(item / "locked" / "held"), "held") << mode.name;
        EXPECT_FALSE(has_staging_leftover(f.root)) << mode.name;
    }
    auto file = open_deletion_target(item / "locked" / "held");
    ASSERT_TRUE(file);
    // Deleting the held file by itself must fail as well and release 0 bytes.
    auto single = permanently_delete_file_or_directory(std::move(*file), 4, 1);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error().kind, PermanentDeleteErrorKind::PermissionDenied) << single.error().message;
    EXPECT_EQ(single.error().released_bytes, 0U);
    EXPECT_EQ(test::read_file(item / "locked" / "held"), "held");
}

TEST(PermanentDeleteLinks, DeepTreesAreDeletedCompletely) {
    constexpr int kDepth = 1200;  // beyond the usual 1024 descriptors if every level stayed open
    for (const bool contents_mode : {false, true}) {
        test::TempDir dir;
        const fs::path item = dir.path() / "deep";
        fs::create_directories(item);
        // With file_every 1, each of the 1200 levels gets a one-byte "f" before its "d" is made,
        // and the deepest "d" stays empty; that gives 1200 files.
        ASSERT_TRUE(test::make_directory_chain(item, kDepth, "d", "f", 1, false));
        auto target = open_deletion_target(item);
        ASSERT_TRUE(target);
        auto result = contents_mode ? permanently_delete_directory_contents(std::move(*target), util::never_cancelled())
                                    : permanently_delete_directory_tree(std::move(*target), util::never_cancelled());
        ASSERT_TRUE(result) << result.error().message;
        // In contents mode the 1200 files are the affected items, and the count is kDepth in tree
        // mode too.
        EXPECT_EQ(result->affected_item_count, static_cast<std::uint64_t>(kDepth));
        if (contents_mode) {
            // The deepest directory was empty when listed: it stays, and so does the chain above it.
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"deep"});
            EXPECT_EQ(names_in(item), std::set<std::string>{"d"});
        } else {
            // Tree mode also removes the item directory, so its parent ends up empty.
            EXPECT_TRUE(names_in(dir.path()).empty());
        }
    }
}

}  // namespace
}  // namespace sorrelbay::core::filesystem

#endif
