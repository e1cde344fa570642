// The whole-directory mode on real linux trees holding links: each link is removed itself and
// never followed, so what it points to stays byte for byte; cloud placeholders and mount points
// still stop it, and what it had not removed goes back to its place.

#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/filesystem/permanent_delete.hpp"
#include "support/sandbox.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

namespace sorrelbay::core::filesystem {
namespace {

namespace fs = std::filesystem;
using platform::EntryFacts;
using platform::DirectoryHandle;
using platform::IoError;

// Every entry below `dir` with its kind and contents (a link by its target text), never followed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // Keyed by the path relative to `dir`; a std::map keeps its keys sorted, so two snapshots of
    // the same tree compare equal with == whatever order the walk visits entries in.
    std::map<std::string, std::string> out;
    // The iterator is built without follow_directory_symlink, so a link to a directory is listed
    // as an entry but never descended into, and snapshotting `outside` never strays out of it.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(dir);
        // symlink_status rather than status, so a link is classified as a link and not by what it
        // points to.
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            // Recording the target text means a link re-pointed elsewhere shows up as a change.
            out[rel.string()] = "link:" + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            out[rel.string()] = "dir";
        } else {
            // Comparing contents, not just presence, is what makes the before/after check byte for
            // byte.
            out[rel.string()] = "file:" + test::read_file(it->path());
        }
    }
    return out;
}

// True for anything present at `p` itself, a dangling link included, since symlink_status does not
// follow a final link; the error_code overload keeps a missing path from throwing, and it reads as
// absent.
bool exists_itself(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Members are initialised in declaration order, so `dir` must stay first because the three paths
// are built from dir.path(). `outside` is what the links point at and must survive untouched;
// `item` is the directory being deleted and the only entry of `root`, which lets the tests check
// that nothing is left beside it.
struct Fixture {
    test::TempDir dir;
    fs::path outside = dir.path() / "outside";
    fs::path root = dir.path() / "root";
    fs::path item = root / "models";

    Fixture() {
        fs::create_directories(outside / "weights" / "deeper");
        test::write_file(outside / "weights" / "a.bin", "weights-a");
        test::write_file(outside / "weights" / "deeper" / "b.bin", "weights-b");
        test::write_file(outside / "config.json", "{\"keep\":true}");
        // `item` gets a tree of its own; the hooked tests below key on the names own.txt and
        // nested inside it.
        fs::create_directories(item / "snapshots" / "main" / "nested");
        test::write_file(item / "blob", "blob-data");
        test::write_file(item / "snapshots" / "main" / "own.txt", "own");
    }
};

// `add` is a plain function pointer; the captureless lambdas in the table convert to it.
struct LinkCase {
    const char* name;
    void (*add)(const Fixture&);
};

// Every case plants links inside `item` that point out of it or back at it, so following any of
// them would delete or change something under `outside`, or loop.
const LinkCase kLinkCases[] = {
    {"link to a directory",
     [](const Fixture& f) { fs::create_directory_symlink(f.outside / "weights", f.item / "snapshots" / "w"); }},
    {"link to a file", [](const Fixture& f) { fs::create_symlink(f.outside / "config.json", f.item / "config"); }},
    {"nested links",
     [](const Fixture& f) {
         // `up` points at the whole of `outside`; following it would reach every file the snapshot
         // guards.
         fs::create_directory_symlink(f.outside, f.item / "snapshots" / "main" / "nested" / "up");
         fs::create_symlink(f.outside / "weights" / "a.bin", f.item / "snapshots" / "main" / "a.bin");
         fs::create_directory_symlink(f.outside / "weights" / "deeper", f.item / "snapshots" / "main" / "deep");
     }},
    {"dangling link", [](const Fixture& f) { fs::create_symlink(f.dir.path() / "nowhere", f.item / "gone"); }},
    {"link to the directory itself",
     [](const Fixture& f) { fs::create_directory_symlink(f.item, f.item / "snapshots" / "self"); }},
};

TEST(WholeDirectoryLinks, LinksAreRemovedThemselvesAndTheirTargetsStay) {
    for (const auto& c : kLinkCases) {
        // A fresh Fixture per case, since the previous case deleted its tree.
        Fixture f;
        c.add(f);
        // Taken after the links are added, so the comparison covers only what the deletion did.
        const auto before = snapshot(f.outside);
        auto target = open_deletion_target(f.item);
        ASSERT_TRUE(target) << c.name;
        // 13 and 2 are arbitrary; the expectations below show the result reports back the counts
        // passed in.
        auto result = permanently_delete_file_or_directory(std::move(*target), 13, 2);
        ASSERT_TRUE(result) << c.name << ": " << result.error().message;
        EXPECT_EQ(result->released_bytes, 13U) << c.name;
        EXPECT_EQ(result->affected_item_count, 2U) << c.name;
        EXPECT_FALSE(exists_itself(f.item)) << c.name;
        // `root` held `item` as its only entry, so being empty also shows that any staging entry
        // made under it was removed.
        EXPECT_TRUE(fs::is_empty(f.root)) << c.name << ": no staging directory left";
        EXPECT_EQ(snapshot(f.outside), before) << c.name;
    }
}

// Called directly, permanently_delete_directory_tree refuses a link it meets instead of removing
// it, leaving the link and its target in place, while the whole-directory entry point above
// removes links.
TEST(WholeDirectoryLinks, TheWalkingModesStillStopAtALink) {
    Fixture f;
    fs::create_directory_symlink(f.outside / "weights", f.item / "snapshots" / "w");
    const auto before = snapshot(f.outside);
    auto tree = permanently_delete_directory_tree(*open_deletion_target(f.item), util::never_cancelled());
    ASSERT_FALSE(tree);
    EXPECT_NE(tree.error().message.find("a link or reparse point appeared during directory tree deletion"),
              std::string::npos)
        << tree.error().message;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.item / "snapshots" / "w")));
    EXPECT_EQ(snapshot(f.outside), before);
}

// A file swapped for a link between its check and its deletion: the link goes, its target stays.
TEST(WholeDirectoryLinks, AFileSwappedForALinkMidWalkRemovesOnlyTheLink) {
    Fixture f;
    const auto before = snapshot(f.outside);
    // before_delete_file runs before each file deletion; returning an empty Result lets the
    // deletion go on.
    test::HookedDeletionFs hooked;
    bool swapped = false;
    hooked.before_delete_file = [&](const DirectoryHandle&, const fs::path& name) -> Result<void, IoError> {
        // `swapped` limits the swap to the first call for own.txt.
        if (name == "own.txt" && !swapped) {
            swapped = true;
            // The staging entry's name is not known here, so every entry of root is tried; the
            // staged copy lives under <entry>/target, and only the entry holding own.txt there is
            // changed.
            for (const auto& entry : fs::directory_iterator(f.root)) {
                const fs::path staged = entry.path() / "target" / "snapshots" / "main" / "own.txt";
                if (exists_itself(staged)) {
                    fs::remove(staged);
                    // The file becomes a link to config.json under `outside`; the deletion
                    // removing that link must leave config.json intact, which the snapshot then
                    // checks.
                    fs::create_symlink(f.outside / "config.json", staged);
                }
            }
        }
        return {};
    };
    auto target = open_deletion_target(f.item, {}, hooked);
    ASSERT_TRUE(target);
    // The counts 1 and 1 are arbitrary; only success and what remains are checked.
    auto result = permanently_delete_file_or_directory(std::move(*target), 1, 1);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(swapped);
    EXPECT_FALSE(exists_itself(f.item));
    EXPECT_EQ(snapshot(f.outside), before);
}

// A directory swapped for a link between its check and its opening is never entered: the
// deletion stops and what is left goes back.
TEST(WholeDirectoryLinks, ADirectorySwappedForALinkMidWalkStopsTheDeletion) {
    Fixture f;
    const auto before = snapshot(f.outside);
    test::HookedDeletionFs hooked;
    bool swapped = false;
    // after_stat runs once an entry's facts are read, so the swap lands after `nested` was seen as
    // a directory and before it is opened.
    hooked.after_stat = [&](const DirectoryHandle&, const fs::path& name, EntryFacts& facts) -> Result<void, IoError> {
        if (name == "nested" && facts.type == platform::EntryType::Directory && !swapped) {
            swapped = true;
            for (const auto& entry : fs::directory_iterator(f.root)) {
                const fs::path staged = entry.path() / "target" / "snapshots" / "main" / "nested";
                if (exists_itself(staged)) {
                    // The real directory moves to dir/nested-moved, outside both root and
                    // `outside`, so it is neither deleted nor part of the snapshot.
                    fs::rename(staged, f.dir.path() / "nested-moved");
                    fs::create_directory_symlink(f.outside, staged);
                }
            }
        }
        return {};
    };
    auto target = open_deletion_target(f.item, {}, hooked);
    ASSERT_TRUE(target);
    auto result = permanently_delete_file_or_directory(std::move(*target), 1, 1);
    ASSERT_FALSE(result);
    EXPECT_TRUE(swapped);
    EXPECT_NE(result.error().message.find("a link or reparse point appeared during directory tree deletion"),
              std::string::npos)
        << result.error().message;
    // After the failure the item is back at its path with the planted link still at `nested`, so
    // the link was put back unentered.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.item / "snapshots" / "main" / "nested")));
    EXPECT_EQ(snapshot(f.outside), before);
}

// A cloud placeholder is never deleted by this mode (that would delete the cloud copy), and
// neither is a mount point of another file system: the deletion stops and the rest is restored.
TEST(WholeDirectoryLinks, PlaceholdersAndMountPointsStillStopIt) {
    // `mark` rewrites only the facts reported for own.txt; the file on disk stays a plain file, so
    // the reported facts alone must stop the deletion.
    struct StopCase {
        const char* name;
        void (*mark)(EntryFacts&);
    };
    const StopCase cases[] = {
        {"offline file", [](EntryFacts& facts) { facts.attributes |= 0x1000; }},
        {"recall-on-data-access file", [](EntryFacts& facts) { facts.attributes |= 0x400000; }},
        {"cloud placeholder link",
         [](EntryFacts& facts) {
             // Reported as a link with the same symlink tag as the links removed above, but with
             // added attribute bits; this case expects the deletion to stop anyway.
             facts.type = platform::EntryType::Link;
             facts.attributes |= 0x400 | 0x40000;
             facts.reparse_tag = platform::kReparseTagSymlink;
         }},
        {"mount point",
         [](EntryFacts& facts) {
             // A mount point is reported as a link too, told apart by its reparse tag.
             facts.type = platform::EntryType::Link;
             facts.attributes |= 0x400;
             facts.reparse_tag = platform::kReparseTagMountPoint;
         }},
    };
    for (const auto& c : cases) {
        Fixture f;
        test::HookedDeletionFs hooked;
        // Captures `c` by reference; the hook lives only within this loop iteration.
        hooked.after_stat = [&](const DirectoryHandle&, const fs::path& name, EntryFacts& facts) -> Result<void, IoError> {
            if (name == "own.txt") c.mark(facts);
            return {};
        };
        auto target = open_deletion_target(f.item, {}, hooked);
        ASSERT_TRUE(target) << c.name;
        auto result = permanently_delete_file_or_directory(std::move(*target), 1, 1);
        ASSERT_FALSE(result) << c.name;
        EXPECT_NE(result.error().message.find("a link or reparse point appeared during directory tree deletion"),
                  std::string::npos)
            << c.name << ": " << result.error().message;
        // own.txt is back at its original path with its contents.
        EXPECT_EQ(test::read_file(f.item / "snapshots" / "main" / "own.txt"), "own") << c.name;
        // Compares the first entry found in root with `item`, the only entry root started with.
        EXPECT_EQ(fs::directory_iterator(f.root)->path(), f.item) << c.name << ": restored, no staging left";
    }
}

}  // namespace
}  // namespace sorrelbay::core::filesystem

#endif
