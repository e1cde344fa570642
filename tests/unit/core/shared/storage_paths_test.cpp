/*
 * Tests how the three application storage directories are chosen and checked, and the slot that
 * holds them once configured. new_storage_paths puts data and runtime below the data base and
 * cache below the cache base, and creates nothing. validate_storage_paths refuses relative or
 * equal directories. StorageSlot starts empty, accepts a repeat of the same paths, refuses
 * different ones and keeps the first. configure_application_storage derives the bases from an
 * application identifier and fills a slot.
 */
#include "core/shared/storage_paths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/sandbox.hpp"

namespace sorrelbay::core {
namespace {

namespace fs = std::filesystem;

TEST(StoragePaths, JoinsTheThreeDirectoriesBelowTheirBases) {
    test::TempDir dir;
    const fs::path data_base = dir.path() / "data-base";
    const fs::path cache_base = dir.path() / "cache-base";
    auto paths = new_storage_paths(data_base, cache_base);
    ASSERT_TRUE(paths) << paths.error().message;
    EXPECT_EQ(paths->data, data_base / "data");
    EXPECT_EQ(paths->cache, cache_base / "cache");
    // runtime sits beside data below the data base, not below the cache base.
    EXPECT_EQ(paths->runtime, data_base / "runtime");
    // Nothing is created.
    EXPECT_FALSE(fs::exists(data_base));
}

TEST(StoragePaths, OneBaseForDataAndCacheIsAccepted) {
    test::TempDir dir;
    // The bases may be equal because each directory gets its own leaf name below them.
    EXPECT_TRUE(new_storage_paths(dir.path(), dir.path()));
}

TEST(StoragePaths, RefusesRelativeDirectoriesInDataCacheRuntimeOrder) {
    test::TempDir dir;
    struct Case {
        fs::path data_base;
        fs::path cache_base;
        const char* message;
    };
    // Data is checked before cache, so when both are relative the data message is the one
    // reported.
    const Case cases[] = {
        {"relative", "also-relative", "application data directory must be absolute"},
        {"relative", dir.path(), "application data directory must be absolute"},
        {dir.path(), "relative", "application cache directory must be absolute"},
    };
    for (const Case& c : cases) {
        auto paths = new_storage_paths(c.data_base, c.cache_base);
        ASSERT_FALSE(paths);
        EXPECT_EQ(paths.error().message, c.message);
        EXPECT_EQ(paths.error().code, CoreErrorCode::InvalidRequest);
    }
    // The runtime directory is checked too.
    auto runtime_relative = validate_storage_paths(dir.path() / "d", dir.path() / "c", "runtime");
    // new_storage_paths derives runtime from the absolute data base, so only a direct call can
    // give a relative runtime.
    ASSERT_FALSE(runtime_relative);
    EXPECT_EQ(runtime_relative.error().message, "application runtime directory must be absolute");
}

TEST(StoragePaths, RefusesEqualDirectories) {
    test::TempDir dir;
    const fs::path a = dir.path() / "a";
    const fs::path b = dir.path() / "b";
    // Appends a slash to a, so the third case shows that a trailing separator does not make two
    // paths distinct.
    const fs::path a_trailing = fs::path(a.native() + fs::path::value_type('/'));
    for (auto [data, cache, runtime] : {std::tuple{a, a, b}, std::tuple{a, b, a}, std::tuple{b, a, a_trailing}}) {
        auto paths = validate_storage_paths(data, cache, runtime);
        ASSERT_FALSE(paths);
        EXPECT_EQ(paths.error().message, "application storage directories must be distinct");
        EXPECT_EQ(paths.error().code, CoreErrorCode::InvalidRequest);
    }
}

// Comparison is lexical. On windows only the drive letter's case is ignored and a slash counts as
// a separator, while a directory name's case still matters. Elsewhere case is kept and a relative
// path never equals an absolute one.
TEST(StoragePaths, EqualityIgnoresRepeatedAndTrailingSeparatorsOnly) {
#if defined(_WIN32)
    EXPECT_TRUE(storage_path_equal(L"C:\\a\\b", L"c:\\a\\b"));
    EXPECT_TRUE(storage_path_equal(L"C:\\a\\b", L"C:\\a\\\\b\\"));
    EXPECT_TRUE(storage_path_equal(L"C:\\a\\b", L"C:/a/b"));
    EXPECT_FALSE(storage_path_equal(L"C:\\a\\b", L"C:\\A\\b"));
    EXPECT_FALSE(storage_path_equal(L"C:\\a\\b", L"D:\\a\\b"));
#else
    EXPECT_TRUE(storage_path_equal("/a/b", "/a//b/"));
    EXPECT_FALSE(storage_path_equal("/a/b", "/a/B"));
    EXPECT_FALSE(storage_path_equal("/a/b", "a/b"));
    // Nothing is resolved: a parent step is a component of its own.
    EXPECT_FALSE(storage_path_equal("/a/b", "/a/c/../b"));
#endif
}

TEST(StorageSlot, IsEmptyUntilConfigured) {
    StorageSlot slot;
    auto got = slot.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "application storage paths are not configured");
    EXPECT_EQ(got.error().code, CoreErrorCode::Unavailable);
}

// Each configure after the first compares against the held paths: equal ones succeed and change
// nothing, while others fail with Unavailable and leave the first in place.
TEST(StorageSlot, SamePathsTwiceSucceedDifferentPathsFailAndTheFirstStay) {
    test::TempDir dir;
    StorageSlot slot;
    auto first = new_storage_paths(dir.path() / "one", dir.path() / "one");
    ASSERT_TRUE(first);
    ASSERT_TRUE(slot.configure(*first));
    EXPECT_TRUE(slot.configure(*first));

    auto other = new_storage_paths(dir.path() / "two", dir.path() / "two");
    ASSERT_TRUE(other);
    auto again = slot.configure(*other);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "application storage paths are already configured");
    EXPECT_EQ(again.error().code, CoreErrorCode::Unavailable);

    auto held = slot.get();
    ASSERT_TRUE(held);
    EXPECT_EQ((*held)->data, first->data);
    EXPECT_EQ((*held)->runtime, first->runtime);
}

// Twenty rounds give the two threads chances to interleave. Exactly one configure must win, and
// the test accepts either failure message from the loser.
TEST(StorageSlot, RacingConfigurationsFillTheSlotOnce) {
    test::TempDir dir;
    for (int round = 0; round < 20; ++round) {
        StorageSlot slot;
        auto a = new_storage_paths(dir.path() / "a", dir.path() / "a");
        auto b = new_storage_paths(dir.path() / "b", dir.path() / "b");
        ASSERT_TRUE(a && b);
        CoreResult<void> ra, rb;
        std::thread ta([&] { ra = slot.configure(*a); });
        std::thread tb([&] { rb = slot.configure(*b); });
        ta.join();
        tb.join();
        ASSERT_NE(ra.has_value(), rb.has_value());
        const CoreError& loser = ra ? rb.error() : ra.error();
        EXPECT_TRUE(loser.message == "application storage paths are already configured" ||
                    loser.message == "failed to configure application storage paths")
            << loser.message;
        // The slot holds the winner's paths.
        EXPECT_EQ((*slot.get())->data, ra ? a->data : b->data);
    }
}

TEST(ApplicationStorage, ConfiguresTheThreeDirectoriesOfTheIdentifier) {
    // File times have a coarse grain on some file systems: step back a little.
    const auto started = fs::file_time_type::clock::now() - std::chrono::seconds(2);
    StorageSlot slot;
    ASSERT_TRUE(configure_application_storage(slot, "app.sorrelbay.desktop"));
    auto paths = slot.get();
    ASSERT_TRUE(paths);
    EXPECT_EQ((*paths)->data.filename(), "data");
    EXPECT_EQ((*paths)->runtime.filename(), "runtime");
    EXPECT_EQ((*paths)->data.parent_path().filename(), "app.sorrelbay.desktop");
    // runtime and data share the identifier's directory. On windows cache does too, while
    // elsewhere cache sits under the cache home.
    EXPECT_EQ((*paths)->runtime.parent_path(), (*paths)->data.parent_path());
    EXPECT_EQ((*paths)->cache.parent_path().filename(), "app.sorrelbay.desktop");
#if defined(_WIN32)
    EXPECT_EQ((*paths)->cache.parent_path(), (*paths)->data.parent_path());
#else
    // The sandbox points the XDG bases into itself.
    EXPECT_EQ((*paths)->data.parent_path().parent_path(), fs::path(std::getenv("XDG_DATA_HOME")));
    EXPECT_EQ((*paths)->cache.parent_path().parent_path(), fs::path(std::getenv("XDG_CACHE_HOME")));
#endif
    // Configuring creates no runtime directory. On windows the folders are the test prefix's own,
    // which earlier runs of the program may have used, so only a new directory counts there.
#if defined(_WIN32)
    std::error_code ec;
    if (fs::exists((*paths)->runtime, ec)) {
        // A runtime directory that already existed must be older than the start, which shows this
        // run neither created nor touched it.
        EXPECT_LT(fs::last_write_time((*paths)->runtime, ec), started);
    }
#else
    (void)started;
    EXPECT_FALSE(fs::exists((*paths)->runtime));
#endif
}

TEST(ApplicationStorage, InvalidIdentifierIsAStartUpFailure) {
    StorageSlot slot;
    auto result = configure_application_storage(slot, "a/b");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "application identifier is invalid");
    // An invalid identifier maps to exit code 3 and leaves the slot empty.
    EXPECT_EQ(exit_code_for_core_error_code(result.error().code), 3);
    EXPECT_FALSE(slot.get());
}

}  // namespace
}  // namespace sorrelbay::core
