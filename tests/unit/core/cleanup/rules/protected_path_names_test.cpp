/*
 * Checks which component lists count as protected content for catalog rules and which for custom
 * rules, and the single-name tests for repository metadata, Library, user folders and development
 * folders. The table shows the custom check is narrower: build output and paths under .local/share
 * are protected only from catalog rules.
 */
#include "core/cleanup/rules/protected_path_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorrelbay::core::cleanup {
namespace {

// An empty path gives no components instead of one empty one; otherwise each '/' ends a component,
// and the last one runs to the end of the text.
std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        parts.emplace_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

TEST(ProtectedPathNames, CatalogAndCustomContentPaths) {
    struct Case {
        const char* path;
        bool catalog;
        bool custom;
    };
    // Matching is case-insensitive (".GIT", "HTTP-CACHE"), "OneDrive - Team" counts but
    // "OneDrive-Personal" does not, and the NuGet cache directories are open while entries inside
    // them stay protected.
    const Case cases[] = {
        {"Projects/app/bin", true, false},
        {"Projects/app/.git/objects", true, true},
        {"OneDrive - Team/tmp", true, true},
        {"OneDrive-Personal/tmp", false, false},
        {"OneDrive/tmp", true, true},
        {"x/.GIT/y", true, true},
        {".local/share/NuGet/v3-cache", false, false},
        {".local/share/nuget/HTTP-CACHE", false, false},
        {".local/share/NuGet/v3-cache/x", true, false},
        {".local/share/NuGet", true, false},
        {".local/share", true, false},
        {".local/share/foo", true, false},
        {".local/state", false, false},
        {"Library", false, false},
        {"Library/Mail", true, true},
        {"Library/Caches/com.apple.bird", true, true},
        {"Library/Application Support/CloudDocs/x", true, true},
        {"Library/Caches/Google", false, false},
        {".config/tool/cache", true, true},
        {"", false, false},
        {".cache/blender", false, false},
    };
    for (const Case& c : cases) {
        const auto parts = split(c.path);
        EXPECT_EQ(is_protected_content_path(parts), c.catalog) << c.path;
        EXPECT_EQ(is_protected_custom_content_path(parts), c.custom) << c.path;
    }
}

TEST(ProtectedPathNames, SingleNames) {
    EXPECT_TRUE(is_repository_metadata_name(".Hg"));
    EXPECT_FALSE(is_repository_metadata_name(".github"));
    EXPECT_TRUE(is_protected_library_name("Daemon Containers"));
    EXPECT_FALSE(is_protected_library_name("Caches"));
    EXPECT_TRUE(is_protected_user_folder_name("onedrive - x"));
    EXPECT_FALSE(is_protected_user_folder_name("onedrive -"));
    EXPECT_TRUE(is_development_folder_name("Repos"));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
