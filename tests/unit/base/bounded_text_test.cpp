/*
 * Checks the helpers that cap text at 8192 characters, counted as Unicode scalars rather than
 * bytes, and append the truncation marker only when something was cut. Plain strings, views, lossy
 * process output, I/O errors and filesystem paths all go through the same cap. Invalid UTF-8
 * becomes replacement characters that count one each, so 8192 bad bytes give exactly 8192
 * replacements while 8193 get the marker, and the result stays valid UTF-8.
 */
#include "base/bounded_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utf.hpp"

namespace sorrelbay::util {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kMarker = "\xE2\x80\xA6[truncated]";

// Builds count copies of unit; the reserve avoids regrowth for the 100000-byte input below.
std::string repeat(std::string_view unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) out.append(unit);
    return out;
}

TEST(BoundedText, MarkerIsTwelveCharactersInFourteenBytes) {
    EXPECT_EQ(kTruncatedMarker, kMarker);
    EXPECT_EQ(kTruncatedMarker.size(), 14u);
    EXPECT_EQ(utf8_scalar_count(kTruncatedMarker), 12u);
}

TEST(BoundedText, CutCountsCharactersNotBytes) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // At four bytes each, 8192 of these is 32768 bytes yet still fits whole, which shows the limit
    // is not a byte count.
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
    const Case cases[] = {
        {"empty", "", ""},
        {"short", "short text", "short text"},
        {"exactly 8192", repeat("a", 8192), repeat("a", 8192)},
        {"8193", repeat("a", 8193), repeat("a", 8192) + kMarker},
        {"far longer", repeat("b", 100000), repeat("b", 8192) + kMarker},
        {"8192 four-byte characters", repeat(emoji, 8192), repeat(emoji, 8192)},
        {"8193 four-byte characters", repeat(emoji, 8193), repeat(emoji, 8192) + kMarker},
        {"two-byte characters cut whole", repeat("\xC3\xA9", 8200), repeat("\xC3\xA9", 8192) + kMarker},
    };
    // The three string entry points must give the same text for every case, so each is checked
    // against one expected value.
    for (const auto& c : cases) {
        EXPECT_EQ(bounded_text_of_str(c.input), c.expected) << c.name;
        EXPECT_EQ(bounded_text_of_string(c.input), c.expected) << c.name;
        const std::string_view ref = c.input;
        EXPECT_EQ(bounded_text_of_str_ref(ref), c.expected) << c.name;
    }
}

TEST(BoundedText, InvalidOutputIsReplacedAndReplacementsCount) {
    EXPECT_EQ(bounded_text_of_lossy_output("ok\xFF" "done"), "ok" + kReplacement + "done");
    // A truncated sequence is one replacement; a stray continuation byte is another.
    EXPECT_EQ(bounded_text_of_lossy_output("\xE2\x82" "x\x80"), kReplacement + "x" + kReplacement);
    EXPECT_EQ(bounded_text_of_lossy_output(repeat("\xFF", 8192)), repeat(kReplacement, 8192));
    EXPECT_EQ(bounded_text_of_lossy_output(repeat("\xFF", 8193)), repeat(kReplacement, 8192) + kMarker);
    // An invalid sequence that ends exactly at the cut stays one replacement character.
    EXPECT_EQ(bounded_text_of_lossy_output(repeat("a", 8191) + "\xE2\x82" "x"),
              repeat("a", 8191) + kReplacement + kMarker);
    // A lone 0xC0 can't start a valid sequence, so the output is valid only if every one is
    // replaced and the cut never splits a multi-byte character.
    EXPECT_TRUE(is_valid_utf8(bounded_text_of_str(repeat("a\xC0", 9000))));
}

TEST(BoundedText, IoErrorUsesItsDisplayText) {
    // A short error comes back as its display text unchanged; a long one is capped like any other
    // text.
    const auto error = platform::IoError::from_parts(platform::IoErrorKind::PermissionDenied, 5,
                                                     "Access is denied. (os error 5)");
    EXPECT_EQ(bounded_text_of_io_error(error), "Access is denied. (os error 5)");
    const auto long_error =
        platform::IoError::from_kind(platform::IoErrorKind::Other, repeat("e", 9000));
    EXPECT_EQ(bounded_text_of_io_error(long_error), repeat("e", 8192) + kMarker);
}

TEST(BoundedText, PathKeepsVerbatimPrefixAndReplacesBrokenUnits) {
    // The verbatim prefix and its backslashes survive, and the non-ASCII character comes out as
    // UTF-8.
    EXPECT_EQ(bounded_text_of_path(std::filesystem::path(u8"\\\\?\\C:\\Users\\\u00e9")),
              "\\\\?\\C:\\Users\\\xC3\xA9");
#if defined(_WIN32)
    // On Windows a lone high surrogate is the broken unit, elsewhere a stray 0xFF byte; both
    // become one replacement character.
    const std::wstring broken{L'a', static_cast<wchar_t>(0xD800), L'b'};
#else
    const std::string broken = "a\xFF" "b";
#endif
    EXPECT_EQ(bounded_text_of_path(std::filesystem::path(broken)), "a" + kReplacement + "b");
    EXPECT_EQ(bounded_text_of_path(std::filesystem::path(repeat("p", 8193))), repeat("p", 8192) + kMarker);
}

}  // namespace
}  // namespace sorrelbay::util
