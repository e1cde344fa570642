/*
 * Checks the helpers that turn std::filesystem::path values into UTF-8 text and back: slash
 * conversion, lossy and strict conversion of units that are not valid text, the UTF-8 round trip,
 * and the character limit on display text. Windows paths hold wide units and POSIX paths hold
 * bytes, so two tests pick their broken input by platform and expect different results from
 * path_to_utf8.
 */
#include "base/path_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorrelbay::util {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";
// Marker that cut_display_path_text appends after the characters it keeps.
const std::string kMarker = "\xE2\x80\xA6[truncated]";

TEST(PathText, ForwardSlashesReplaceEveryBackslashAndKeepCase) {
    EXPECT_EQ(path_text_with_forward_slashes(std::filesystem::path("C:\\Users\\a")), "C:/Users/a");
    // Every backslash is swapped, including those of the prefix, and letter case is left as it is.
    EXPECT_EQ(path_text_with_forward_slashes(std::filesystem::path("\\\\?\\D:\\Data\\MiXeD\\")), "//?/D:/Data/MiXeD/");
    EXPECT_EQ(path_text_with_forward_slashes(std::filesystem::path("already/forward")), "already/forward");
    EXPECT_EQ(path_text_with_forward_slashes(std::filesystem::path()), "");
}

TEST(PathText, UnconvertibleUnitsBecomeReplacementCharacters) {
#if defined(_WIN32)
    const std::wstring broken{L'C', L':', L'\\', static_cast<wchar_t>(0xDC00), L'\\', L'x'};
#else
    // On POSIX the path holds bytes, and the lone 0xFE is not valid UTF-8; on Windows the unpaired
    // low surrogate plays the same role.
    const std::string broken = "C:\\\xFE\\x";
#endif
    EXPECT_EQ(path_text_with_forward_slashes(std::filesystem::path(broken)), "C:/" + kReplacement + "/x");
    // The lossy form replaces the bad unit but keeps backslashes as they are.
    EXPECT_EQ(path_text_lossy(std::filesystem::path(broken)), "C:\\" + kReplacement + "\\x");
    EXPECT_EQ(path_text_lossy(std::filesystem::path(u8"C:\\\U0001F600")), "C:\\\xF0\x9F\x98\x80");
}

TEST(PathText, Utf8PairRoundTripsAndStrictRefusesWhatWasReplaced) {
    // Valid text, a genuine U+FFFD among it, comes back unchanged and passes the strict form.
    for (const std::string& text : {std::string("C:\\a\\\xF0\x9F\x98\x80"), "/x/" + kReplacement, std::string()}) {
        SCOPED_TRACE(text);
        const std::filesystem::path path = path_from_utf8(text);
        EXPECT_EQ(path_to_utf8(path), text);
        EXPECT_EQ(path_text_strict(path), text);
    }
#if defined(_WIN32)
    const std::filesystem::path broken(std::wstring{L'/', L'a', static_cast<wchar_t>(0xD800)});
    EXPECT_EQ(path_to_utf8(broken), "/a" + kReplacement);
#else
    // On POSIX path_to_utf8 hands back the raw bytes and path_from_utf8 takes them in unchanged,
    // so only the lossy and strict forms notice the invalid byte.
    const std::filesystem::path broken("/a\xFF");
    EXPECT_EQ(path_to_utf8(broken), "/a\xFF");  // the bytes as they are
    EXPECT_EQ(path_from_utf8("/a\xFF"), broken);
#endif
    EXPECT_EQ(path_text_lossy(broken), "/a" + kReplacement);
    // path_text_strict refuses only text it would have to replace, which is why the genuine U+FFFD
    // in the loop above passes.
    EXPECT_EQ(path_text_strict(broken), std::nullopt);
}

TEST(PathText, DisplayTextCutAt8192Characters) {
    const std::string exact(8192, 'd');
    EXPECT_EQ(cut_display_path_text(exact), exact);
    // With one character past the limit, the first 8192 are kept and the marker follows.
    EXPECT_EQ(cut_display_path_text(exact + "e"), exact + kMarker);
    std::string wide;
    for (int i = 0; i < 8192; ++i) wide += "\xE4\xB8\xAD";  // three-byte characters
    // The limit counts characters, not bytes: 8192 three-byte characters are 24576 bytes and still
    // come back whole.
    EXPECT_EQ(cut_display_path_text(wide), wide);
    EXPECT_EQ(cut_display_path_text(""), "");
}

}  // namespace
}  // namespace sorrelbay::util
