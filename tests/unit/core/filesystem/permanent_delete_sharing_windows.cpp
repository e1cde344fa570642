// What Wine really supports of the Win32 deletion calls: identity by handle, sharing violations,
// read-only files. Links cannot be made under Wine; the link tests run on the linux build.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/filesystem/permanent_delete.hpp"
#include "core/shared/path_guard.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/path_metadata.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::filesystem {
namespace {

namespace fs = std::filesystem;

// Names are compared as wide strings, the native path form on this target.
bool has_staging_leftover(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().filename().wstring().rfind(L".sorrelbay-delete-", 0) == 0) return true;
    }
    return false;
}

// Two targets opened separately on the same file must carry equal identities; different files
// differ but share a volume.
TEST(PermanentDeleteWindows, IdentityComesFromTheHandle) {
    test::TempDir dir;
    test::write_file(dir.path() / "a", "1");
    test::write_file(dir.path() / "b", "2");
    auto a = open_deletion_target(dir.path() / "a");
    auto a_again = open_deletion_target(dir.path() / "a");
    auto b = open_deletion_target(dir.path() / "b");
    ASSERT_TRUE(a && a_again && b);
    EXPECT_EQ(a->identity(), a_again->identity());
    EXPECT_NE(a->identity(), b->identity());
    EXPECT_EQ(a->identity().volume, b->identity().volume);
    // For a regular file the 0x10 attribute bit is clear; the directory target below reports
    // is_directory.
    EXPECT_EQ(a->attributes() & 0x10U, 0U);
    auto d = open_deletion_target(dir.path());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->is_directory());
}

TEST(PermanentDeleteWindows, AFileHeldWithoutDeleteSharingIsInUseAndStays) {
    test::TempDir dir;
    const fs::path file = dir.path() / "held.log";
    test::write_file(file, "busy");
    // The handle grants only read sharing and no delete sharing, so the deletion cannot prepare
    // the file while it is held.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto target = open_deletion_target(file);
    ASSERT_TRUE(target) << target.error().message;
    auto result = permanently_delete_file_or_directory(std::move(*target), 4, 1);
    // The handle is closed before the assertions, so a failing ASSERT cannot leave the file held.
    CloseHandle(held);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, PermanentDeleteErrorKind::InUse) << result.error().message;
    EXPECT_EQ(result.error().message.rfind("failed to prepare the item for permanent deletion: ", 0), 0U);
    // The failure must come before anything is removed: not partial, content intact and no staging
    // directory left.
    EXPECT_FALSE(result.error().partial);
    EXPECT_EQ(test::read_file(file), "busy");
    EXPECT_FALSE(has_staging_leftover(dir.path()));
}

TEST(PermanentDeleteWindows, AReadOnlyFileIsGoneOrAFailureNeverBoth) {
    test::TempDir dir;
    const fs::path file = dir.path() / "ro.txt";
    test::write_file(file, "ro");
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    // Either outcome passes, but never a failure together with a missing file.
    auto result = permanently_delete_file_or_directory(*open_deletion_target(file), 2, 1);
    std::error_code ec;
    if (result) {
        EXPECT_FALSE(fs::exists(file, ec));
    } else {
        // Without the extended disposition (Wine answers 87) the read-only file stays in place.
        EXPECT_EQ(result.error().kind, PermanentDeleteErrorKind::PermissionDenied) << result.error().message;
        EXPECT_EQ(test::read_file(file), "ro");
        // The read-only attribute is cleared again so the temporary directory can be removed
        // afterwards.
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_FALSE(has_staging_leftover(dir.path()));
}

TEST(PermanentDeleteWindows, ADirectoryHeldByAWalkCannotBeMovedAway) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "walked");
    auto& system = platform::system_deletion_file_system();
    // The directory is held through the deletion file system's own walk, as a deletion would hold
    // it.
    auto parent = system.open_directory_path(dir.path(), dir.path());
    ASSERT_TRUE(parent);
    auto held = system.open_subdirectory(*parent, "walked");
    ASSERT_TRUE(held);
    const fs::path from = dir.path() / "walked";
    const fs::path to = dir.path() / "elsewhere";
    // A move that succeeds while the handle is open means delete sharing is not enforced here, so
    // the test skips after releasing the handle.
    if (MoveFileExW(from.c_str(), to.c_str(), 0)) {
        held->handle.reset();
        GTEST_SKIP() << "this system (Wine) does not enforce delete sharing when a directory is renamed";
    }
    held->handle.reset();
    // Once the walk's handle is released, the same move must succeed.
    EXPECT_TRUE(MoveFileExW(from.c_str(), to.c_str(), 0));
}

TEST(PermanentDeleteWindows, CanonicalVerbatimPathsAreTargetsToo) {
    // Canonical paths carry the verbatim prefix, which the library on this target calls relative.
    test::TempDir dir;
    fs::create_directories(dir.path() / "d");
    test::write_file(dir.path() / "d" / "f", "x");
    auto canonical = platform::canonicalize_path(dir.path() / "d");
    ASSERT_TRUE(canonical);
    // The canonical form starts with the verbatim prefix, which the link check and the deletion
    // must both accept.
    ASSERT_EQ(canonical->wstring().rfind(L"\\\\?\\", 0), 0U);
    EXPECT_TRUE(ensure_path_has_no_links(*canonical / "f"));
    // Deleting the tree through the canonical path removes "d" entirely, with the one file as the
    // affected item.
    auto outcome = permanently_delete_directory_tree(*open_deletion_target(*canonical), util::never_cancelled());
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->affected_item_count, 1U);
    EXPECT_FALSE(fs::exists(dir.path() / "d"));
}

}  // namespace
}  // namespace sorrelbay::core::filesystem
