// The listing reports each entry's own attributes: links, and directories of other file systems,
// never look like plain directories.

#include "platform/directory_listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/deletion_fs.hpp"
#include "platform/entry_facts.hpp"
#include "platform/path_metadata.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

// Maps each listed entry's file name to its attributes. A failed listing, or an entry that failed
// to read, is recorded as a test failure and left out, so later lookups with at() on that name
// also fail.
std::map<std::string, std::optional<std::uint32_t>> listed(const std::filesystem::path& directory) {
    auto items = list_directory_entries(directory);
    EXPECT_TRUE(items.has_value());
    std::map<std::string, std::optional<std::uint32_t>> out;
    if (!items) return out;
    for (const auto& item : *items) {
        EXPECT_TRUE(item.has_value());
        if (item) out[item->path.filename().string()] = item->attributes;
    }
    return out;
}

// Checks that a directory, a file, a link to a directory and a dangling link each report their own
// attributes rather than those of a link's target.
TEST(DirectoryListing, EntriesWithTheirOwnAttributes) {
    const test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    test::write_file(dir.path() / "file.txt", "x");
#if !defined(_WIN32)
    std::filesystem::create_directory_symlink(dir.path() / "sub", dir.path() / "link");
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
#endif
    const auto entries = listed(dir.path());
    ASSERT_TRUE(entries.at("sub").has_value());
    // Masking with both bits checks two things at once: "sub" has the directory bit and lacks the
    // reparse bit. For example, a mount point that set both bits would give the combined value
    // here and fail.
    EXPECT_EQ(*entries.at("sub") & (kAttributeDirectory | kAttributeReparsePoint), kAttributeDirectory);
    ASSERT_TRUE(entries.at("file.txt").has_value());
    EXPECT_EQ(*entries.at("file.txt") & kAttributeDirectory, 0u);
    // The listing leaves out the "." and ".." names.
    EXPECT_FALSE(entries.contains("."));
    EXPECT_FALSE(entries.contains(".."));
#if !defined(_WIN32)
    // Four entries: sub, file.txt, link and dangling. Each link has exactly the reparse bit and no
    // directory bit, even though "link" points at a directory. The dangling link is still listed,
    // so the listing never needs its target.
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(*entries.at("link"), kAttributeReparsePoint);
    EXPECT_EQ(*entries.at("dangling"), kAttributeReparsePoint);
#else
    EXPECT_EQ(entries.size(), 2u);
#endif
}

TEST(DirectoryListing, MissingDirectoryAndFileAreTold) {
    const test::TempDir dir;
    auto missing = list_directory_entries(dir.path() / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
    test::write_file(dir.path() / "file", "x");
    auto file = list_directory_entries(dir.path() / "file");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().kind(), IoErrorKind::NotADirectory);
    // Neither failed call created anything, so the directory still holds only "file".
    EXPECT_TRUE(listed(dir.path()).size() == 1u);
}

// The file system's reads by path: the names alone (links listed, never followed) and each entry's
// own facts, as the free readers give them.
TEST(DirectoryListing, NamesAndFactsThroughTheFileSystem) {
    // The file system object's reads are compared with the free readers on the same paths.
    DeletionFileSystem& files = system_deletion_file_system();
    const test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    test::write_file(dir.path() / "sub" / "inner", "x");
    test::write_file(dir.path() / "file.txt", "xyz");
    // Both lists are sorted before comparing, as the listing gives no fixed order.
    std::vector<std::string> expected{"file.txt", "sub"};
#if !defined(_WIN32)
    std::filesystem::create_directory_symlink(dir.path() / "sub", dir.path() / "link");
    expected.push_back("link");
#endif
    auto listing = files.list_directory_names(dir.path());
    ASSERT_TRUE(listing.has_value());
    EXPECT_FALSE(listing->entry_error.has_value());
    std::vector<std::string> names;
    for (const auto& name : listing->names) names.push_back(name.string());
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    auto missing = files.list_directory_names(dir.path() / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
    auto not_directory = files.list_directory_names(dir.path() / "file.txt");
    ASSERT_FALSE(not_directory.has_value());
    EXPECT_EQ(not_directory.error().kind(), IoErrorKind::NotADirectory);

    // On Windows "link" is never created, so both reads fail alike and the loop moves on.
    for (const char* name : {"file.txt", "sub", "link"}) {
        const std::filesystem::path path = dir.path() / name;
        auto through = files.read_entry_facts(path);
        auto direct = read_entry_facts(path);
        ASSERT_EQ(through.has_value(), direct.has_value()) << name;
        if (!through) continue;
        EXPECT_EQ(through->type, direct->type) << name;
        EXPECT_EQ(through->attributes, direct->attributes) << name;
        EXPECT_EQ(through->size, direct->size) << name;
    }
#if !defined(_WIN32)
    // The link to a directory reads as a link, so its facts are its own and not those of the
    // directory it points to.
    auto link = files.read_entry_facts(dir.path() / "link");
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->type, EntryType::Link);
#endif
}

#if !defined(_WIN32)
TEST(DirectoryListing, MountPointBelowCountsAsLink) {
    // /proc is its own file system on every linux machine; list / and look at it.
    const auto entries = listed("/");
    if (!entries.contains("proc")) GTEST_SKIP() << "no /proc here";
    ASSERT_TRUE(entries.at("proc").has_value());
    // The mount point's directory must carry the reparse bit, so a walk treats it like a link and
    // does not enter it.
    EXPECT_NE(*entries.at("proc") & kAttributeReparsePoint, 0u);
}
#endif

}  // namespace
}  // namespace sorrelbay::platform
