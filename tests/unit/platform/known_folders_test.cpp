/*
 * These tests check application identifier checks, how paths are compared as written, and how user
 * and system folders are resolved. On Windows the expected values come from known folders and the
 * SystemDrive variable. Elsewhere they come from HOME and the XDG data and cache bases, with
 * fallbacks below HOME. Tests that set variables use test::ScopedEnv, which sets a variable for
 * the scope that holds it.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include "platform/environment_paths.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(ApplicationIdentifier, RefusesEmptyDotsAndSeparators) {
    // Separators, the empty string and the two dot names are refused. A name merely made of dots,
    // such as "...", is accepted.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_valid_application_identifier(bad));
        auto dirs = resolve_application_data_directory(bad);
        ASSERT_FALSE(dirs);
        // Each refusal carries the same message and the InvalidPath code.
        EXPECT_EQ(dirs.error().message, "application identifier is invalid");
        EXPECT_EQ(dirs.error().code, PlatformErrorCode::InvalidPath);
    }
    EXPECT_TRUE(is_valid_application_identifier("..."));
    EXPECT_TRUE(is_valid_application_identifier("app.sorrelbay.desktop"));
}

TEST(PathsWrittenEqual, LetterCaseCountsATrailingSeparatorDoesNot) {
#if defined(_WIN32)
    EXPECT_TRUE(paths_written_equal(L"C:\\Users\\a\\AppData", L"C:\\Users\\a\\AppData\\"));
    // Letter case differs only in the last name, yet the paths still count as different.
    EXPECT_FALSE(paths_written_equal(L"C:\\Users\\a\\AppData", L"C:\\Users\\a\\appdata"));
#else
    EXPECT_TRUE(paths_written_equal("/home/a/x", "/home/a/x/"));
    EXPECT_FALSE(paths_written_equal("/home/a/x", "/home/a/X"));
#endif
}

#if defined(_WIN32)

TEST(KnownFolders, ApplicationDataLivesBelowLocalApplicationData) {
    const auto local = known_folder_local_app_data();
    ASSERT_TRUE(local);
    auto dirs = resolve_application_data_directory("app.sorrelbay.desktop");
    ASSERT_TRUE(dirs) << dirs.error().message;
    EXPECT_EQ(dirs->data_base, *local / L"app.sorrelbay.desktop");
    // On Windows the cache has no base of its own: it shares the data directory.
    EXPECT_EQ(dirs->cache_base, dirs->data_base);
}

TEST(KnownFolders, UserFoldersAndSystemFoldersResolve) {
    auto folders = resolve_windows_user_folders();
    ASSERT_TRUE(folders) << folders.error().message;
    EXPECT_TRUE(folders->profile.is_absolute());
    EXPECT_FALSE(folders->temp.empty());
    ASSERT_FALSE(folders->app_data_roots.empty());
    // Local app data always heads the roots, and at most one other root follows it.
    EXPECT_EQ(folders->app_data_roots.front(), folders->local_app_data);
    EXPECT_LE(folders->app_data_roots.size(), 2u);

    auto program_files = resolve_program_files_folders();
    ASSERT_TRUE(program_files) << program_files.error().message;
    EXPECT_GE(program_files->size(), 1u);
    EXPECT_LE(program_files->size(), 2u);

    auto windows = resolve_windows_directory();
    ASSERT_TRUE(windows) << windows.error().message;
    EXPECT_TRUE(windows->is_absolute());

    // The second argument is the name given to the folder, presumably for use in error text.
    auto program_data = query_named_known_folder(KnownFolder::ProgramData, "ProgramData");
    ASSERT_TRUE(program_data) << program_data.error().message;
}

TEST(KnownFolders, SystemDriveRootFollowsTheVariableAsGiven) {
    {
        // With the variable unset, the root falls back to "C:\".
        test::ScopedEnv unset("SystemDrive", nullptr);
        EXPECT_EQ(system_drive_root().native(), L"C:\\");
    }
    {
        // A bare drive gets one separator appended.
        test::ScopedEnv set("SystemDrive", "D:");
        EXPECT_EQ(system_drive_root().native(), L"D:\\");
    }
    {
        // A trailing separator in the value is not trimmed, so a second one follows it.
        test::ScopedEnv trailing("SystemDrive", "E:\\");
        EXPECT_EQ(system_drive_root().native(), L"E:\\\\");
    }
}

#else

// Absolute XDG bases are used as they are, with the identifier appended as a subfolder.
TEST(KnownFolders, ApplicationDataFollowsTheXdgBases) {
    test::TempDir dir;
    const fs::path data = dir.path() / "data";
    const fs::path cache = dir.path() / "cache";
    test::ScopedEnv data_home("XDG_DATA_HOME", data.c_str());
    test::ScopedEnv cache_home("XDG_CACHE_HOME", cache.c_str());
    auto dirs = resolve_application_data_directory("app.sorrelbay.desktop");
    ASSERT_TRUE(dirs) << dirs.error().message;
    EXPECT_EQ(dirs->data_base, data / "app.sorrelbay.desktop");
    EXPECT_EQ(dirs->cache_base, cache / "app.sorrelbay.desktop");
}

TEST(KnownFolders, UnsetOrRelativeXdgBasesFallBackToHome) {
    test::TempDir dir;
    test::ScopedEnv home("HOME", dir.path().c_str());
    // An unset data base falls back to ".local/share" under HOME.
    test::ScopedEnv data_home("XDG_DATA_HOME", nullptr);
    // A relative base counts as unset, so the cache falls back to ".cache" under HOME.
    test::ScopedEnv cache_home("XDG_CACHE_HOME", "relative/cache");
    auto dirs = resolve_application_data_directory("app.sorrelbay.desktop");
    ASSERT_TRUE(dirs) << dirs.error().message;
    EXPECT_EQ(dirs->data_base, dir.path() / ".local/share/app.sorrelbay.desktop");
    EXPECT_EQ(dirs->cache_base, dir.path() / ".cache/app.sorrelbay.desktop");
    EXPECT_EQ(known_folder_profile(), dir.path());
}

TEST(KnownFolders, UserFoldersComeFromHomeAndTheXdgBases) {
    test::TempDir dir;
    test::ScopedEnv home("HOME", dir.path().c_str());
    test::ScopedEnv data_home("XDG_DATA_HOME", nullptr);
    test::ScopedEnv cache_home("XDG_CACHE_HOME", nullptr);
    auto folders = resolve_user_folders();
    ASSERT_TRUE(folders) << folders.error().message;
    EXPECT_EQ(folders->profile, dir.path());
    EXPECT_EQ(folders->local_app_data, dir.path() / ".local/share");
    // The roots are data then cache, with no identifier appended.
    EXPECT_EQ(folders->app_data_roots, (std::vector<fs::path>{dir.path() / ".local/share", dir.path() / ".cache"}));
    EXPECT_EQ(folders->temp, temporary_directory());
    EXPECT_EQ(resolve_user_profile().value(), dir.path());

    // Both bases in one folder: one root.
    test::ScopedEnv data_same("XDG_DATA_HOME", (dir.path() / "base").c_str());
    // This later ScopedEnv overrides the one above for the rest of the test. When both bases name
    // one folder, the roots keep just one entry.
    test::ScopedEnv cache_same("XDG_CACHE_HOME", (dir.path() / "base").c_str());
    EXPECT_EQ(resolve_user_folders().value().app_data_roots, (std::vector<fs::path>{dir.path() / "base"}));
}

TEST(KnownFolders, ARelativeHomeIsNoProfile) {
    // HOME must be absolute, or there is no profile at all.
    test::ScopedEnv home("HOME", "relative/home");
    auto profile = resolve_user_profile();
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error().message, "user home directory is unavailable");
}

// Off Windows these calls fail instead of guessing a path.
TEST(KnownFolders, WindowsOnlyFoldersAreUnavailableHere) {
    auto program_files = resolve_program_files_folders();
    ASSERT_FALSE(program_files);
    EXPECT_EQ(program_files.error().message, "unavailable on this platform");
    EXPECT_FALSE(resolve_windows_directory());
    EXPECT_FALSE(known_folder_roaming_app_data());
}

#endif

}  // namespace
}  // namespace sorrelbay::platform
