// Unix symbolic links under Wine: an opened handle shows a link to a directory as a plain
// directory, and listings, path reads and handles all show a link to a file as the file it points
// to (no reparse-point attribute anywhere). The deletion file system, the path reads and the
// aggregate still report them as links, and no deletion mode reaches what they point to.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "core/filesystem/permanent_delete.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/directory_aggregate.hpp"
#include "support/sandbox.hpp"
#include "support/wine.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

// How a cache directory below holds a unix link to data outside it.
enum class LinkKind { Directory, AbsoluteFile, RelativeFile };

struct LinkCase {
    const char* name;
    LinkKind kind;
};

const LinkCase kLinkCases[] = {
    {"link to a directory", LinkKind::Directory},
    {"absolute link to a file", LinkKind::AbsoluteFile},
    {"relative link to a file", LinkKind::RelativeFile},
};

// A cache directory holding files and, one level down, a unix link to something outside it.
struct UnixLinkTree {
    test::TempDir dir;
    fs::path outside = dir.path() / "outside";
    fs::path cache = dir.path() / "cache";
    fs::path link = cache / "nested" / "linked";
    bool linked = false;

    LinkKind kind;

    explicit UnixLinkTree(LinkKind link_kind) : kind(link_kind) {
        test::write_file_with_parents(outside / "kept.bin", "outside data");
        test::write_file_with_parents(outside / "sub" / "kept.bin", "more outside data");
        test::write_file_with_parents(cache / "entry.bin", "cache data");
        test::write_file_with_parents(cache / "nested" / "entry.bin", "nested cache data");
        switch (kind) {
            case LinkKind::Directory: linked = test::make_unix_symlink(outside, link); break;
            case LinkKind::AbsoluteFile: linked = test::make_unix_symlink(outside / "sub" / "kept.bin", link); break;
            case LinkKind::RelativeFile:
                linked = test::make_unix_symlink_text("../../outside/sub/kept.bin", link);
                break;
        }
    }

    // The outside file read through the link, which is still there.
    fs::path linked_file() const { return kind == LinkKind::Directory ? link / "sub" / "kept.bin" : link; }

    void expect_outside_intact() const {
        EXPECT_EQ(test::read_file(outside / "kept.bin"), "outside data");
        EXPECT_EQ(test::read_file(outside / "sub" / "kept.bin"), "more outside data");
    }
};

TEST(WindowsUnixLinks, TheDeletionFileSystemReportsAndRefusesThemAsLinks) {
    if (!test::running_under_wine()) GTEST_SKIP() << "unix links exist only under Wine";
    for (const auto& link_case : kLinkCases) {
        SCOPED_TRACE(link_case.name);
        const UnixLinkTree tree(link_case.kind);
        ASSERT_TRUE(tree.linked);
        DeletionFileSystem& fs = system_deletion_file_system();
        auto cache = fs.open_directory_path(tree.cache, {});
        ASSERT_TRUE(cache) << cache.error().display();
        auto nested = fs.open_subdirectory(*cache, "nested");
        ASSERT_TRUE(nested) << nested.error().display();

        auto facts = fs.stat_at(*nested, "linked");
        ASSERT_TRUE(facts) << facts.error().display();
        EXPECT_EQ(facts->type, EntryType::Link);
        auto entry = fs.open_entry(*nested, "linked");
        ASSERT_TRUE(entry) << entry.error().display();
        auto handle_facts = fs.read_handle_facts(*entry);
        ASSERT_TRUE(handle_facts) << handle_facts.error().display();
        EXPECT_EQ(handle_facts->type, EntryType::Link);
        // Read by path, the way the path guard and the cleaners' previews read.
        for (auto read : {&read_entry_facts, &read_opened_entry_facts}) {
            auto by_path = read(tree.link);
            ASSERT_TRUE(by_path) << by_path.error().display();
            EXPECT_EQ(by_path->type, EntryType::Link);
        }
        auto by_stat_path = fs.stat_path(tree.link);
        ASSERT_TRUE(by_stat_path) << by_stat_path.error().display();
        EXPECT_EQ(by_stat_path->type, EntryType::Link);

        // Neither entered nor moved nor deleted: what it points to stays.
        auto entered = fs.open_subdirectory(*nested, "linked");
        ASSERT_FALSE(entered);
        if (link_case.kind != LinkKind::Directory) {
            auto deleted = fs.delete_file_at(*nested, "linked");
            ASSERT_FALSE(deleted);
            EXPECT_EQ(deleted.error().kind(), IoErrorKind::FilesystemLoop);
        } else {
            EXPECT_EQ(entered.error().kind(), IoErrorKind::FilesystemLoop);
        }
        auto moved = fs.rename_at(*nested, "linked", *cache, "moved", false);
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().kind(), IoErrorKind::FilesystemLoop);
        tree.expect_outside_intact();
        EXPECT_EQ(test::read_file(tree.linked_file()), "more outside data");
    }
}

TEST(WindowsUnixLinks, PlainEntriesAndHardLinksStayWhatTheyAre) {
    if (!test::running_under_wine()) GTEST_SKIP() << "unix links exist only under Wine";
    const UnixLinkTree tree(LinkKind::AbsoluteFile);
    ASSERT_TRUE(tree.linked);
    ASSERT_TRUE(CreateHardLinkW((tree.cache / "hard.bin").c_str(), (tree.outside / "kept.bin").c_str(), nullptr));
    DeletionFileSystem& fs = system_deletion_file_system();
    auto cache = fs.open_directory_path(tree.cache, {});
    ASSERT_TRUE(cache) << cache.error().display();
    // A plain directory with the name in any case, a plain file, and a file with a second link.
    const std::pair<const char*, EntryType> cases[] = {
        {"NESTED", EntryType::Directory}, {"entry.bin", EntryType::File}, {"hard.bin", EntryType::File}};
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        auto facts = fs.stat_at(*cache, name);
        ASSERT_TRUE(facts) << facts.error().display();
        EXPECT_EQ(facts->type, type);
        auto by_path = read_entry_facts(tree.cache / name);
        ASSERT_TRUE(by_path) << by_path.error().display();
        EXPECT_EQ(by_path->type, type);
    }
    // The hard link goes; the other link keeps the data.
    ASSERT_TRUE(fs.delete_file_at(*cache, "hard.bin"));
    EXPECT_FALSE(fs::exists(tree.cache / "hard.bin"));
    tree.expect_outside_intact();
}

TEST(WindowsUnixLinks, NoDeletionModeReachesWhatTheyPointTo) {
    if (!test::running_under_wine()) GTEST_SKIP() << "unix links exist only under Wine";
    using Mode = core::filesystem::PermanentDeleteResult (*)(core::filesystem::PermanentDeleteTarget);
    const std::pair<const char*, Mode> modes[] = {
        {"whole directory",
         [](core::filesystem::PermanentDeleteTarget t) {
             return core::filesystem::permanently_delete_file_or_directory(std::move(t), 1, 1);
         }},
        {"tree",
         [](core::filesystem::PermanentDeleteTarget t) {
             return core::filesystem::permanently_delete_directory_tree(std::move(t), util::never_cancelled());
         }},
        {"contents",
         [](core::filesystem::PermanentDeleteTarget t) {
             return core::filesystem::permanently_delete_directory_contents(std::move(t), util::never_cancelled());
         }},
    };
    for (const auto& link_case : kLinkCases) {
        for (const auto& [name, mode] : modes) {
            SCOPED_TRACE(std::string(link_case.name) + ", " + name);
            const UnixLinkTree tree(link_case.kind);
            ASSERT_TRUE(tree.linked);
            auto target = core::filesystem::open_deletion_target(tree.cache);
            ASSERT_TRUE(target) << target.error().message;
            auto deleted = mode(std::move(*target));
            ASSERT_FALSE(deleted);
            // Staged one level deeper, a relative link points nowhere, and Wine lists no such
            // link: the walk cannot name it, and stops at the directory it cannot empty.
            if (link_case.kind != LinkKind::RelativeFile) {
                EXPECT_NE(deleted.error().message.find("link"), std::string::npos) << deleted.error().message;
            }
            tree.expect_outside_intact();
            EXPECT_EQ(test::read_file(tree.linked_file()), "more outside data");
        }
        // A link is never a deletion target itself.
        const UnixLinkTree tree(link_case.kind);
        ASSERT_TRUE(tree.linked);
        EXPECT_FALSE(core::filesystem::open_deletion_target(tree.link));
        tree.expect_outside_intact();
    }
}

TEST(WindowsUnixLinks, TheAggregateCountsNoLinkedBytes) {
    if (!test::running_under_wine()) GTEST_SKIP() << "unix links exist only under Wine";
    for (const auto& link_case : kLinkCases) {
        SCOPED_TRACE(link_case.name);
        const UnixLinkTree tree(link_case.kind);
        ASSERT_TRUE(tree.linked);
        const std::uint64_t cache_bytes = std::string("cache data").size() + std::string("nested cache data").size();
        auto cleanup =
            aggregate_directory(tree.cache, DirectoryAggregateMode::cleanup, util::never_cancelled(), {}, {});
        ASSERT_TRUE(cleanup) << cleanup.error().message;
        EXPECT_EQ(cleanup->total_bytes, cache_bytes);
        EXPECT_EQ(cleanup->total_files, 2u);
        EXPECT_EQ(cleanup->skipped_entry_count, 1u);
        // The artifact mode counts a link as a file of its own, with no bytes.
        auto artifact = aggregate_directory(tree.cache, DirectoryAggregateMode::project_artifact,
                                            util::never_cancelled(), {}, [](std::string_view) { return false; });
        ASSERT_TRUE(artifact) << artifact.error().message;
        EXPECT_EQ(artifact->total_bytes, cache_bytes);
        EXPECT_EQ(artifact->total_files, 3u);
    }
}

}  // namespace
}  // namespace sorrelbay::platform
