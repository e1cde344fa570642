/*
 * Tests posix_path_key, which normalises a path lexically and byte for byte, keeping case and
 * bytes that are not UTF-8, together with the containment and relative-path helpers built on those
 * keys. It then tests the platform facade for equivalence, keys, containment, relative paths and
 * display text, using per-target spellings of the same place and of a sibling that only shares a
 * text prefix.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/facade_paths.hpp"
#include "base/posix_path_key.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(PosixPathKey, NormalisedAndByteExact) {
    struct Case {
        std::string path;
        std::string key;
    };
    // Dot segments, doubled and trailing slashes are resolved; ".." above an absolute root stays
    // at "/", while a relative path keeps the leading "..", so "a/../../b" becomes "../b".
    const Case cases[] = {
        {"/x/A", "/x/A"},
        {"/x/a", "/x/a"},
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/..", "/a"},
        {"/a/b/../../..", "/"},
        {"/", "/"},
        {"//", "/"},
        {"a/../../b", "../b"},
        {"./a/", "a"},
        {".", "."},
        {"", ""},
        {"/Ä\xFF/", "/Ä\xFF"},  // bytes that are not UTF-8 stay as they are
    };
    for (const auto& c : cases) EXPECT_EQ(posix_path_key(c.path), c.key) << c.path;
    // Keys differ by case, so these two paths are distinct places on this lexical key.
    EXPECT_NE(posix_path_key("/x/A"), posix_path_key("/x/a"));
}

TEST(PosixPathKey, WithinAndRelative) {
    struct Case {
        std::string path, base;
        bool within;
    };
    // Containment works on whole components: "/data2" and "/database" share text with "/data" but
    // are not inside it, a path is within itself, and every absolute path is within "/".
    const Case cases[] = {
        {"/data2", "/data", false},   {"/database", "/data", false}, {"/data/x", "/data", true},
        {"/data", "/data", true},     {"/anything", "/", true},      {"/", "/", true},
        {"/data", "/data/x", false},  {"/Data/x", "/data", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posix_key_is_within(posix_path_key(c.path), posix_path_key(c.base)), c.within)
            << c.path << " in " << c.base;
    }
    EXPECT_EQ(posix_relative_key("/a/b/c", "/a"), std::optional<std::string>("b/c"));
    EXPECT_EQ(posix_relative_key("/x/y", "/"), std::optional<std::string>("x/y"));
    // Equal paths and a prefix that is not a whole component both give nullopt.
    EXPECT_EQ(posix_relative_key("/a", "/a"), std::nullopt);
    EXPECT_EQ(posix_relative_key("/ab", "/a"), std::nullopt);
}

// The facade of this target, with two spellings of one place and of two places.
struct Spellings {
    fs::path a, a_again, inside, sibling, base_slash;
};

Spellings spellings() {
#if defined(_WIN32)
    return {L"C:\\Temp", L"c:/temp/", L"C:\\TEMP\\Sub\\Dir", L"C:\\Temporary", L"\\\\?\\C:\\Temp\\"};
#else
    return {"/tmp/x", "/tmp//x/", "/tmp/x/Sub/Dir", "/tmp/xy", "/tmp/x/"};
#endif
}

TEST(PathFacade, IdentityOnThisTarget) {
    const auto s = spellings();
    EXPECT_TRUE(platform_paths_equivalent(s.a, s.a_again));
    EXPECT_EQ(platform_path_key(s.a), platform_path_key(s.a_again));
    EXPECT_FALSE(platform_paths_equivalent(s.a, s.sibling));
    EXPECT_TRUE(platform_path_is_within(s.inside, s.a_again));
    EXPECT_FALSE(platform_path_is_within(s.sibling, s.a));

    // Unlike posix_relative_key, the facade answers an empty path, not nullopt, for two spellings
    // of the same place.
    EXPECT_EQ(platform_relative_path(s.a, s.a_again), std::optional<fs::path>(fs::path()));
    EXPECT_EQ(platform_relative_path(s.sibling, s.a), std::nullopt);
    const auto rest = platform_relative_path(s.inside, s.base_slash);
    ASSERT_TRUE(rest);
    // A base with a trailing separator, and on Windows the extended-length prefix, still yields
    // Sub/Dir; both sides are compared as display text so separator style does not matter.
    EXPECT_EQ(platform_display_path(*rest), platform_display_path(fs::path("Sub") / "Dir"));
}

TEST(PathFacade, DisplayText) {
#if defined(_WIN32)
    EXPECT_EQ(platform_display_path(L"\\\\?\\C:\\Users\\a"), "C:\\Users\\a");
    EXPECT_EQ(platform_display_path(L"\\\\?\\UNC\\srv\\s\\x"), "\\\\srv\\s\\x");
    EXPECT_EQ(platform_display_form(L"\\\\?\\C:\\Users\\a"), fs::path(L"C:\\Users\\a"));
    EXPECT_EQ(platform_system_drive_root().native().back(), L'\\');
#else
    // A 0xFF byte is shown as the UTF-8 replacement character EF BF BD, while the display form
    // below keeps the raw byte.
    EXPECT_EQ(platform_display_path("/a/\xFF" "b"), "/a/\xEF\xBF\xBD" "b");
    EXPECT_EQ(platform_display_form("/a/\xFF"), fs::path("/a/\xFF"));  // the bytes stay as they are
    EXPECT_NE(platform_path_key("/x/A"), platform_path_key("/x/a"));
    EXPECT_EQ(platform_system_drive_root(), fs::path("/"));
#endif
}

}  // namespace
}  // namespace sorrelbay::platform
