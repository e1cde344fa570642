// Unix symbolic links under Wine: an opened handle shows one as a plain directory (no reparse-point
// attribute), yet the deletion file system reports and refuses it as a link, and no deletion mode
// reaches what it points to.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/filesystem/permanent_delete.hpp"
#include "platform/deletion_fs.hpp"
#include "support/sandbox.hpp"
#include "support/wine.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

// A cache directory holding files and, one level down, a unix link to a directory outside it.
struct UnixLinkTree {
    test::TempDir dir;
    fs::path outside = dir.path() / "outside";
    fs::path cache = dir.path() / "cache";
    bool linked = false;

    UnixLinkTree() {
        test::write_file_with_parents(outside / "kept.bin", "outside data");
        test::write_file_with_parents(outside / "sub" / "kept.bin", "more outside data");
        test::write_file_with_parents(cache / "entry.bin", "cache data");
        test::write_file_with_parents(cache / "nested" / "entry.bin", "nested cache data");
        linked = test::make_unix_symlink(outside, cache / "nested" / "linked");
    }

    void expect_outside_intact() const {
        EXPECT_EQ(test::read_file(outside / "kept.bin"), "outside data");
        EXPECT_EQ(test::read_file(outside / "sub" / "kept.bin"), "more outside data");
    }
};

TEST(WindowsUnixLinks, TheDeletionFileSystemReportsAndRefusesThemAsLinks) {
    if (!test::running_under_wine()) GTEST_SKIP() << "unix links exist only under Wine";
    const UnixLinkTree tree;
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
    auto entered = fs.open_subdirectory(*nested, "linked");
    ASSERT_FALSE(entered);
    EXPECT_EQ(entered.error().kind(), IoErrorKind::FilesystemLoop);

    // A plain directory beside it is still a directory, with the name in any case.
    auto plain = fs.stat_at(*cache, "NESTED");
    ASSERT_TRUE(plain) << plain.error().display();
    EXPECT_EQ(plain->type, EntryType::Directory);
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
    for (const auto& [name, mode] : modes) {
        SCOPED_TRACE(name);
        const UnixLinkTree tree;
        ASSERT_TRUE(tree.linked);
        auto target = core::filesystem::open_deletion_target(tree.cache);
        ASSERT_TRUE(target) << target.error().message;
        auto deleted = mode(std::move(*target));
        ASSERT_FALSE(deleted);
        EXPECT_NE(deleted.error().message.find("link"), std::string::npos) << deleted.error().message;
        tree.expect_outside_intact();
        EXPECT_TRUE(fs::exists(tree.cache / "nested" / "linked" / "kept.bin"));
    }
}

}  // namespace
}  // namespace sorrelbay::platform
