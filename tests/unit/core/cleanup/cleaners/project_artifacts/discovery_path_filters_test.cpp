/*
 * Checks the path tests that the discovery walk applies: whether a path may be scanned below its
 * roots, case-folded name lookups, path depth, ancestor lookup by path key, and the listing of
 * real subdirectories. Roots are defined per platform so the same cases run on Windows drive paths
 * and POSIX paths. The last test lays attribute and listing overrides over the real file system
 * through the hooked discovery file system.
 */
#include "core/cleanup/cleaners/project_artifacts/discovery_path_filters.hpp"

#include <gtest/gtest.h>

#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using testing_support::make_file;

#if defined(_WIN32)
// Scan root used by most cases; its parent holds the path that lies outside every root.
const fs::path kWork = L"C:\\work";
const fs::path kDriveRoot = L"C:\\";
#else
// Scan root used by most cases; its parent holds the path that lies outside every root.
const fs::path kWork = "/work";
const fs::path kDriveRoot = "/";
#endif

TEST(DiscoveryPathFilters, ScannableBelowRoots) {
    const ArtifactNameSet artifact_names{"node_modules"};
    const std::vector<fs::path> work{kWork};
    struct Case {
        fs::path path;
        std::vector<fs::path> roots;
        ArtifactNameSet names;
        bool expected;
    };
    // A component below the root makes a path unscannable when it starts with a dot, matches an
    // artifact name ignoring case, or is a system name such as Program Files in any case. With no
    // artifact names, node_modules passes. The root itself passes, and a path outside every root
    // fails.
    const std::vector<Case> cases = {
        {kWork / "app" / ".venv" / "lib", work, artifact_names, false},
        {kWork / "client" / "node_modules" / "pkg", work, artifact_names, false},
        {kWork / "client" / "NODE_MODULES" / "pkg", work, artifact_names, false},
        {kWork / "client" / "node_modules" / "pkg", work, {}, true},
        {kDriveRoot / "Program Files" / "tool", {kDriveRoot}, {}, false},
        {kDriveRoot / "program files" / "tool", {kDriveRoot}, {}, false},
        {kDriveRoot / "Programs" / "tool", {kDriveRoot}, {}, true},
        {kWork, work, artifact_names, true},
        {kWork.parent_path() / "elsewhere", work, artifact_names, false},
        // Judged below the first root that holds it: below /work/.hidden nothing is hidden.
        {kWork / ".hidden" / "app", {kWork / ".hidden", kWork}, {}, true},
        {kWork / ".hidden" / "app", {kWork, kWork / ".hidden"}, {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_scannable_below_roots(c.path, c.roots, c.names), c.expected) << c.path;
    }
}

TEST(DiscoveryPathFilters, FileNamesAndDepths) {
    // Lookup folds ASCII case and compares only the path's final component against each whole
    // entry.
    constexpr std::string_view names[] = {"Applications", "Library"};
    EXPECT_TRUE(file_name_in_list_ignore_case(kWork / "LIBRARY", names));
    // libraries is compared whole, not by prefix, so it does not match Library.
    EXPECT_FALSE(file_name_in_list_ignore_case(kWork / "libraries", names));
    // A drive or filesystem root has an empty final name, so it matches only an empty list entry,
    // as the next check shows.
    EXPECT_FALSE(file_name_in_list_ignore_case(kDriveRoot, names));
    constexpr std::string_view empty_name[] = {""};
    EXPECT_TRUE(file_name_in_list_ignore_case(kDriveRoot, empty_name));
    // Only A to Z fold: a name with another byte must match it exactly.
    constexpr std::string_view accented[] = {"caf\xC3\xA9"};
    EXPECT_FALSE(file_name_in_list_ignore_case(kWork / "CAF\xC3\x89", accented));

#if defined(_WIN32)
    // Depth counts the root name and the root directory as one each, then every component: C:,
    // backslash, src and app give 4.
    EXPECT_EQ(normalized_path_depth(L"C:\\src\\app"), 4u);
    // The extended-length prefix is left out of the count, so the same path keeps depth 4.
    EXPECT_EQ(normalized_path_depth(L"\\\\?\\C:\\src\\app"), 4u);
    EXPECT_EQ(normalized_path_depth(L"C:\\"), 2u);
#else
    // On POSIX the root directory counts as 1, so /src/app is 3.
    EXPECT_EQ(normalized_path_depth("/src/app"), 3u);
    EXPECT_EQ(normalized_path_depth("/"), 1u);
#endif
}

TEST(DiscoveryPathFilters, PathOrAncestorInKeySet) {
    // Keys come from platform_path_key, so lookups compare normalized keys rather than raw
    // strings.
    const std::unordered_set<std::string> keys{platform::platform_path_key(kWork / "src")};
    EXPECT_TRUE(path_or_ancestor_in_key_set(kWork / "src", keys));
    EXPECT_TRUE(path_or_ancestor_in_key_set(kWork / "src" / "app", keys));
    // Matching goes by whole components: srcx does not fall under src, and the parent of a stored
    // key does not match.
    EXPECT_FALSE(path_or_ancestor_in_key_set(kWork / "srcx", keys));
    EXPECT_FALSE(path_or_ancestor_in_key_set(kWork, keys));
#if defined(_WIN32)
    // Windows keys ignore case, so a differently cased path below the key still matches.
    EXPECT_TRUE(path_or_ancestor_in_key_set(L"c:\\WORK\\SRC\\app", keys));
#endif
}

TEST(DiscoveryPathFilters, RealSubdirectoriesLeaveOutLinksAndPlaceholders) {
    test::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "plain");
    fs::create_directories(root / "b-plain");
    fs::create_directories(root / "placeholder");
    fs::create_directories(root / "junction");
    fs::create_directories(root / ".sorrelbay-delete-1");
    make_file(root / "file.txt");
    auto overrides = std::make_shared<testing_support::FileSystemOverrides>();
    // The overrides add an extra attribute bit to the directory named placeholder and the
    // reparse-point attribute to junction; on disk both stay plain directories.
    overrides->add_attributes(root / "placeholder", 0x400000);
    overrides->add_attributes(root / "junction", platform::kAttributeReparsePoint);
#if !defined(_WIN32)
    // A real symbolic link is made only off Windows.
    fs::create_directory_symlink(root / "plain", root / "link");
#endif
    const auto files = testing_support::overridden_file_system(overrides);
    // Only plain directories are listed, sorted by name. The file, the two flagged directories,
    // the link and the .sorrelbay-delete-1 directory are all left out.
    EXPECT_SAME_PATHS(list_real_subdirectories(root, files), root / "b-plain", root / "plain");
    // A missing directory yields an empty list rather than an error.
    EXPECT_TRUE(list_real_subdirectories(root / "missing", files).empty());
    // When the listing of root cannot be opened, the result is empty as well.
    overrides->unlistable.insert(platform::platform_path_key(root));
    EXPECT_TRUE(list_real_subdirectories(root, files).empty());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
