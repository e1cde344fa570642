/*
 * Exercises the entry-facts readers on real files in a temporary directory: type, size,
 * modification time, attributes, file identity and link count, and links described rather than
 * followed. It also checks that read_small_plain_file reads only plain files within a byte cap and
 * reports the other cases with fixed messages. Outside Windows, special entries and symbolic links
 * are mapped onto the attribute and reparse-tag fields.
 */
#include "platform/entry_facts.hpp"
#include "platform/link_target.hpp"

#include <gtest/gtest.h>

#include "platform/plain_file.hpp"
#include "support/sandbox.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(EntryFacts, FilesDirectoriesAndMissingEntries) {
    test::TempDir dir;
    test::write_file(dir.path() / "f", "12345");
    fs::create_directories(dir.path() / "d");

    auto file = read_entry_facts(dir.path() / "f");
    ASSERT_TRUE(file) << file.error().display();
    EXPECT_EQ(file->type, EntryType::File);
    EXPECT_EQ(file->size, 5u);
    // A loose lower bound only shows the seconds are a real recent time; the nanoseconds part
    // stays below one second.
    EXPECT_GT(file->modified_seconds, 1600000000);
    EXPECT_LT(file->modified_nanoseconds, 1000000000u);

    auto directory = read_entry_facts(dir.path() / "d");
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->type, EntryType::Directory);
    // Directories are expected to carry this attribute bit.
    EXPECT_NE(directory->attributes & 0x10u, 0u);

    auto missing = read_entry_facts(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
    // A regular file has no link target.
    EXPECT_FALSE(read_link_target(dir.path() / "f"));
}

TEST(PlainFile, ReadsOnlyPlainFilesBelowTheCap) {
    test::TempDir dir;
    test::write_file(dir.path() / "small", "abc");
    // A cap equal to the size (3) is accepted; a cap one byte smaller fails with kFileTooLarge.
    auto small = read_small_plain_file(dir.path() / "small", 3);
    ASSERT_TRUE(small) << small.error().display();
    EXPECT_EQ(*small, "abc");

    auto large = read_small_plain_file(dir.path() / "small", 2);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().display(), kFileTooLarge);

    fs::create_directories(dir.path() / "d");
    auto directory = read_small_plain_file(dir.path() / "d", 100);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().display(), kNotAPlainFile);

    EXPECT_FALSE(read_small_plain_file(dir.path() / "missing", 100));
}

TEST(EntryFacts, OpenedReadTellsIdentityAndLinkCount) {
    test::TempDir dir;
    test::write_file(dir.path() / "a", "abc");
    // a and b are two names for one file, and c is a separate file with the same content, so
    // identity follows the file, not its name or content.
    fs::create_hard_link(dir.path() / "a", dir.path() / "b");
    test::write_file(dir.path() / "c", "abc");
    auto a = read_opened_entry_facts(dir.path() / "a");
    auto b = read_opened_entry_facts(dir.path() / "b");
    auto c = read_opened_entry_facts(dir.path() / "c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->identity, b->identity);
    EXPECT_NE(a->identity, c->identity);
    EXPECT_EQ(a->link_count, 2u);
    EXPECT_EQ(c->link_count, 1u);
    EXPECT_TRUE(is_plain_file(*a));
    EXPECT_FALSE(read_opened_entry_facts(dir.path() / "missing"));
}

#if !defined(_WIN32)

TEST(EntryFacts, SpecialEntriesAndLinksToDirectoriesAreNotPlain) {
    test::TempDir dir;
    // A FIFO is reported as Special and is not plain.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir.path() / "d");
    fs::create_directory_symlink("d", dir.path() / "to-d");
    auto fifo = read_entry_facts(dir.path() / "fifo");
    ASSERT_TRUE(fifo);
    EXPECT_EQ(fifo->type, EntryType::Special);
    EXPECT_FALSE(is_plain_file(*fifo));
    // A link to a directory is read as the link itself: type Link with the symlink reparse tag, no
    // directory bit, and a bit among the refused attributes. It is reported on the same device as
    // the FIFO.
    auto link = read_entry_facts(dir.path() / "to-d");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->type, EntryType::Link);
    EXPECT_EQ(link->reparse_tag, kReparseTagSymlink);
    EXPECT_EQ(link->attributes & kAttributeDirectory, 0u);
    EXPECT_NE(link->attributes & kRefusedEntryAttributes, 0u);
    ASSERT_TRUE(link->device && link->mount.has_value() == fifo->mount.has_value());
    EXPECT_EQ(*link->device, *fifo->device);
}

TEST(EntryFacts, LinksAreReadNotFollowed) {
    test::TempDir dir;
    test::write_file(dir.path() / "target", "x");
    fs::create_symlink("target", dir.path() / "link");
    auto link = read_entry_facts(dir.path() / "link");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->type, EntryType::Link);
    EXPECT_NE(link->attributes & 0x400u, 0u);
    auto target = read_link_target(dir.path() / "link");
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, fs::path("target"));

    // Reading through the link is refused as not plain, although its target is a plain file.
    auto through_link = read_small_plain_file(dir.path() / "link", 100);
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().display(), kNotAPlainFile);
}

#endif

}  // namespace
}  // namespace sorrelbay::platform
