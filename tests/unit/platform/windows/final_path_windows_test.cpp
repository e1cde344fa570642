/*
 * Exercises win::final_path_name and the path-key helpers on real directories in a temporary
 * sandbox. The first test shows that an existing directory resolves to a verbatim form that still
 * names the same directory, that a missing child gives NotFound, and that text with an embedded
 * NUL gives InvalidInput. The second test builds a nested long-named directory, asks the system
 * for its 8.3 short form, and checks that the short and long forms get one path key. The test is
 * skipped where the system hands back no short name.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "base/windows_path_identity.hpp"
#include "platform/facade_paths.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/wide_text.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFinalPath, VerbatimFormOfAnExistingDirectory) {
    test::TempDir dir;
    auto final = win::final_path_name(win::path_units(dir.path()));
    ASSERT_TRUE(final) << final.error().display();
    // rfind with position 0 only matches at the start, so this checks that the result begins with
    // the verbatim prefix.
    EXPECT_EQ(final->rfind(u"\\\\?\\", 0), 0u);
    EXPECT_TRUE(platform_paths_equivalent(win::path_from_units(*final), dir.path()));

    auto missing = win::final_path_name(win::path_units(dir.path() / "missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);

    // The NUL is appended with push_back because a literal holding it would be cut off at that NUL
    // when turned into a string.
    std::u16string with_nul(win::path_units(dir.path()));
    with_nul.push_back(u'\0');
    with_nul += u"x";
    auto refused = win::final_path_name(with_nul);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), IoErrorKind::InvalidInput);
}

TEST(WindowsFinalPath, ShortNamesGetTheKeyOfTheLongName) {
    test::TempDir dir;
    const fs::path long_dir = dir.path() / "Long Directory Name" / "inner";
    fs::create_directories(long_dir);
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetShortPathNameW(long_dir.c_str(), buffer, static_cast<DWORD>(std::size(buffer)));
    // GetShortPathNameW returns 0 on failure and returns the size it needs when the buffer is too
    // small, so either case skips rather than using a cut-off path.
    if (n == 0 || n >= std::size(buffer)) GTEST_SKIP() << "no short names on this system";
    const fs::path short_dir(std::wstring(buffer, n));
    const std::string short_text = platform_display_path(short_dir);
    bool has_short_name = false;
    // An 8.3 name shows as a tilde followed by a digit, as in "LONGDI~1". A path without one means
    // no short form was produced.
    for (std::size_t i = 0; i + 1 < short_text.size(); ++i) {
        if (short_text[i] == '~' && short_text[i + 1] >= '0' && short_text[i + 1] <= '9') has_short_name = true;
    }
    if (!has_short_name) GTEST_SKIP() << "the system gave no 8.3 name for " << platform_display_path(long_dir);
    EXPECT_EQ(platform_path_key(short_dir), platform_path_key(long_dir));
    // missing.txt does not exist, so the keys must also agree when only a prefix of the path can
    // be resolved.
    EXPECT_EQ(platform_path_key(short_dir / "missing.txt"), platform_path_key(long_dir / "missing.txt"));
    // The parent is given in lowercase, so containment has to hold across a difference in case as
    // well as across short and long names.
    EXPECT_TRUE(platform_path_is_within(short_dir, dir.path() / "long directory name"));
}

}  // namespace
}  // namespace sorrelbay::platform
