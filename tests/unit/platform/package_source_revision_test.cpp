/*
 * Tests for the package source revision. They cover the paths watched for a set of
 * PackageSourceLocations, a 64-hex-digit digest that moves only when the watched state changes,
 * and the bounded directory listing it rests on. IsTheDigestOfTheLaidOutState rebuilds the digest
 * input by hand with watched_input and expected_revision and compares it with
 * compute_package_source_revision. Those helpers therefore fix the input format the production
 * code must keep. RevisionLayout gives each fixture test a fresh tree with one Scoop app and a
 * Steam steamapps directory.
 */
#include "platform/package_source_revision.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/blake3.hpp"
#include "base/path_text.hpp"
#include "platform/bounded_directory_listing.hpp"
#include "platform/directory_listing.hpp"
#include "platform/facade_paths.hpp"
#include "platform/followed_path_facts.hpp"
#include "support/sandbox.hpp"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

class RevisionLayout : public ::testing::Test {
protected:
    // The Chocolatey root is set but never created, so its lib directory starts out missing.
    RevisionLayout() {
        locations_.scoop_roots = {{dir_.path() / "scoop", ScoopScope::CurrentUser}};
        locations_.chocolatey_root = dir_.path() / "chocolatey";
        locations_.steam_root = dir_.path() / "Steam";
        fs::create_directories(dir_.path() / "scoop" / "apps" / "git");
        fs::create_directories(dir_.path() / "Steam" / "steamapps");
        // deep.txt sits one level below the entries listed under apps.
        test::write_file_with_parents(dir_.path() / "scoop" / "apps" / "git" / "deep.txt", "1");
    }
    std::string revision() const { return compute_package_source_revision(locations_); }

    test::TempDir dir_;
    PackageSourceLocations locations_;
};

TEST_F(RevisionLayout, WatchedPaths) {
    // The VDF names a second library, so that library's steamapps directory joins the watched set.
    test::write_file_with_parents(dir_.path() / "Steam" / "steamapps" / "libraryfolders.vdf",
                     "\"path\" \"" + util::path_text_lossy(dir_.path() / "Library") + "\"\n");
    const auto watched = package_source_watched_paths(locations_);
    // The five paths are the Scoop apps directory, the VDF, both steamapps directories, and
    // Chocolatey's lib.
    ASSERT_EQ(watched.size(), 5u);
    for (const fs::path& expected :
         {dir_.path() / "scoop" / "apps", dir_.path() / "Steam" / "steamapps" / "libraryfolders.vdf",
          dir_.path() / "Steam" / "steamapps", dir_.path() / "Library" / "steamapps", dir_.path() / "chocolatey" / "lib"}) {
        EXPECT_NE(std::find(watched.begin(), watched.end(), expected), watched.end()) << expected;
    }
    // Sorted by platform_path_key, the same order the digest input uses.
    EXPECT_TRUE(std::is_sorted(watched.begin(), watched.end(), [](const fs::path& a, const fs::path& b) {
        return platform_path_key(a) < platform_path_key(b);
    }));
}

TEST_F(RevisionLayout, ChangesWithThePackagesAndOnlyThen) {
    const std::string first = revision();
    // 64 hex characters encode the 32-byte BLAKE3 digest.
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(revision(), first);
    // A file rewritten below the listed level leaves the listed entries as they were.
    test::write_file_with_parents(dir_.path() / "scoop" / "apps" / "git" / "deep.txt", "2");
    EXPECT_EQ(revision(), first);
    // A new entry under apps changes the listing and therefore the revision.
    fs::create_directories(dir_.path() / "scoop" / "apps" / "7zip");
    const std::string added = revision();
    EXPECT_NE(added, first);
    fs::create_directories(dir_.path() / "chocolatey" / "lib");
    const std::string chocolatey = revision();
    EXPECT_NE(chocolatey, added);  // "missing" became a directory
    EXPECT_EQ(revision(), chocolatey);

    // Dropping the Steam root removes its watched paths from the input.
    locations_.steam_root.reset();
    EXPECT_NE(revision(), chocolatey);
}

// The revision's input written out by hand, hashed with plain BLAKE3: the domain text, then per
// watched path in key order its key and "missing", or its size (8 bytes little-endian), its time
// (16 bytes) and, for a directory, "unreadable" or each listed entry's lower-cased name, size and
// time. A watched path's own size and time are read from the file system (a directory's size
// depends on it); the entries are fixed by the test.
struct ListedEntry {
    // The lower-cased entry name, as the listing reports it.
    std::string name;
    std::uint64_t size = 0;
    ListingNanoseconds modified = 0;
};

// Writes width bytes, lowest byte first. For example, 0x0102 at width 3 gives the bytes 02 01 00.
std::string little_endian(ListingNanoseconds value, std::size_t width) {
    std::string out;
    for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(static_cast<std::uint8_t>(value >> (8 * i))));
    return out;
}

// A missing path adds its key and "missing". A file stops after its size and time, and the time is
// written only when one was read. A directory given no entries adds "unreadable". Otherwise it
// adds the entries in the order passed, which callers keep alphabetical.
std::string watched_input(const fs::path& path, const std::optional<std::vector<ListedEntry>>& entries) {
    std::string out = platform_path_key(path);
    const auto facts = read_followed_path_facts(path);
    if (!facts) return out + "missing";
    out += little_endian(facts->size, 8);
    if (facts->modified) out += little_endian(*facts->modified, 16);
    if (!facts->directory) return out;
    if (!entries) return out + "unreadable";
    for (const auto& entry : *entries) {
        out += entry.name + little_endian(entry.size, 8) + little_endian(entry.modified, 16);
    }
    return out;
}

std::string expected_revision(std::vector<std::pair<fs::path, std::optional<std::vector<ListedEntry>>>> watched) {
    // Sorting here makes the caller's order irrelevant, matching the sorted watched set.
    std::sort(watched.begin(), watched.end(),
              [](const auto& a, const auto& b) { return platform_path_key(a.first) < platform_path_key(b.first); });
    // The domain text starts the input, so the expected revision matches only while the production
    // code uses this same text.
    std::string input = "sorrelbay-windows-package-source-revision-v1";
    for (const auto& [path, entries] : watched) input += watched_input(path, entries);
    return util::blake3_hex(input);
}

// Whole seconds: every target can set them exactly.
ListingNanoseconds write_with_time(const fs::path& path, std::string_view content, std::int64_t seconds) {
    test::write_file(path, content);
    // Sets the modification time to a whole second, which every target's file clock can store
    // exactly.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
    // For example, 1600000000 seconds becomes 1600000000000000000 nanoseconds.
    return static_cast<ListingNanoseconds>(seconds) * 1000000000u;
}

TEST(PackageSourceRevision, IsTheDigestOfTheLaidOutState) {
    const test::TempDir dir;
    const fs::path apps = dir.path() / "scoop" / "apps";
    const fs::path steamapps = dir.path() / "Steam" / "steamapps";
    // The chocolatey directory exists, but lib inside it does not, so lib enters the input as
    // missing.
    const fs::path lib = dir.path() / "chocolatey" / "lib";  // missing
    fs::create_directories(apps);
    fs::create_directories(steamapps);
    fs::create_directories(dir.path() / "chocolatey");
    // Git holds 5 bytes and 7zip holds 3. Their listed names become git and 7zip.
    const auto git_time = write_with_time(apps / "Git", "12345", 1600000000);
    const auto zip_time = write_with_time(apps / "7zip", "abc", 1700000123);
    const std::string vdf = "\"libraryfolders\"\n{\n}\n";
    const auto vdf_time = write_with_time(steamapps / "libraryfolders.vdf", vdf, 1650000000);

    PackageSourceLocations locations;
    locations.scoop_roots = {{dir.path() / "scoop", ScoopScope::CurrentUser}};
    locations.chocolatey_root = dir.path() / "chocolatey";
    locations.steam_root = dir.path() / "Steam";

    // With listable false, both directories are expected as "unreadable". The file and missing
    // entries are the same in both cases.
    const auto expected = [&](bool listable) {
        using Entries = std::optional<std::vector<ListedEntry>>;
        const Entries app_entries = std::vector<ListedEntry>{{"7zip", 3, zip_time}, {"git", 5, git_time}};
        const Entries steam_entries = std::vector<ListedEntry>{{"libraryfolders.vdf", vdf.size(), vdf_time}};
        // The VDF appears twice: as a watched file in its own right and as an entry in the
        // steamapps listing.
        return expected_revision({{apps, listable ? app_entries : std::nullopt},
                                  {steamapps / "libraryfolders.vdf", std::nullopt},
                                  {steamapps, listable ? steam_entries : std::nullopt},
                                  {lib, std::nullopt}});
    };
    EXPECT_EQ(compute_package_source_revision(locations), expected(true));

    // A rename in letter case only lists the same lower-cased name.
    fs::rename(apps / "Git", apps / "GIT");
    // The rename can move the apps directory's own time, but watched_input reads that afresh. So
    // this checks that the lower-cased entry name stays the same.
    EXPECT_EQ(compute_package_source_revision(locations), expected(true));

#if !defined(_WIN32)
    // Without a free file descriptor every listing fails while the metadata still reads.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // A soft limit of 0 leaves no descriptor for opening a directory, while path metadata can
    // still be read.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const std::string unlisted = compute_package_source_revision(locations);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(unlisted, expected(false));
#endif
}

TEST(BoundedDirectoryListing, StopsAtTheLimitAndLowersNames) {
    const test::TempDir dir;
    test::write_file_with_parents(dir.path() / "Git", "12345");
    for (int i = 0; i < 20; ++i) fs::create_directories(dir.path() / ("d" + std::to_string(i)));
    // The listing stops after 7 of the 21 entries.
    const auto some = list_directory_entries(dir.path(), 7);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->size(), 7u);
    const auto all = collect_directory_listing(dir.path());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 21u);
    // The file written as Git is listed as git, with its 5-byte size and a nonzero time.
    const auto git = std::find_if(all->begin(), all->end(), [](const auto& entry) { return entry.name == "git"; });
    ASSERT_NE(git, all->end());
    EXPECT_EQ(git->size, 5u);
    EXPECT_GT(git->modified, ListingNanoseconds(0));
    // A regular file and a missing path both give no listing.
    EXPECT_FALSE(list_directory_entries(dir.path() / "Git", 10));   // a file
    EXPECT_FALSE(list_directory_entries(dir.path() / "none", 10));  // missing
}

}  // namespace
}  // namespace sorrelbay::platform
