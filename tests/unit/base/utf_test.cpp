/*
 * Checks the UTF-8 and UTF-16 helpers: building NUL-terminated UTF-16, strict and lossy decoding
 * of UTF-16, lossy repair of UTF-8, encoding one code point, and counting or measuring characters.
 * The lossy functions write one U+FFFD per unpaired surrogate or per maximal ill-formed subpart of
 * UTF-8. The cases check those counts one by one.
 */
#include "base/utf.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorrelbay::util {
namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf, EncodeWideNul) {
    // Empty input still gives the terminating NUL, for both input kinds.
    EXPECT_EQ(encode_wide_nul(std::string_view()), std::u16string(1, u'\0'));
    EXPECT_EQ(encode_wide_nul(std::u16string_view()), std::u16string(1, u'\0'));
    EXPECT_EQ(encode_wide_nul(std::string_view("C:\\")), (std::u16string{u'C', u':', u'\\', 0}));
    // A code point above U+FFFF becomes a surrogate pair before the NUL.
    EXPECT_EQ(encode_wide_nul(std::string_view("a\xF0\x9F\x98\x80")), (std::u16string{u'a', 0xD83D, 0xDE00, 0}));
    // A path's unpaired surrogate comes out as the unit it was.
    EXPECT_EQ(encode_wide_nul(std::u16string{u'x', 0xD800}), (std::u16string{u'x', 0xD800, 0}));
    // Interior NULs are kept (and noticed by contains_nul where a path reaches the system).
    EXPECT_EQ(encode_wide_nul(std::string_view("a\0b", 3)), (std::u16string{u'a', 0, u'b', 0}));
    // contains_nul reports interior NULs in either encoding.
    EXPECT_TRUE(contains_nul(std::string_view("a\0b", 3)));
    EXPECT_TRUE(contains_nul(std::u16string_view(u"a\0b", 3)));
    EXPECT_FALSE(contains_nul(std::string_view("ab")));
    EXPECT_FALSE(contains_nul(std::u16string_view(u"ab")));
}

TEST(Utf, StrictAndLossyUtf16Decoding) {
    struct Case {
        const char* name;
        std::u16string input;
        bool strict_ok;
        std::string lossy;
    };
    // Strict decoding fails on any unpaired surrogate. Lossy decoding writes one replacement per
    // unpaired unit and still decodes a valid pair that follows, as in "high high low".
    const Case cases[] = {
        {"empty", u"", true, ""},
        {"ascii and bmp", u"C:\\caf\u00e9 \u4e2d", true, "C:\\caf\xC3\xA9 \xE4\xB8\xAD"},
        {"pair", std::u16string{0xD83D, 0xDE00}, true, "\xF0\x9F\x98\x80"},
        {"lone high", std::u16string{u'a', 0xD800, u'b'}, false, "a" + kReplacement + "b"},
        {"lone low", std::u16string{0xDC00}, false, kReplacement},
        {"high at the end", std::u16string{u'a', 0xDBFF}, false, "a" + kReplacement},
        {"pair reversed", std::u16string{0xDC00, 0xD800}, false, kReplacement + kReplacement},
        {"high high low", std::u16string{0xD800, 0xD83D, 0xDE00}, false, kReplacement + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        const auto strict = utf16_to_utf8_strict(c.input);
        EXPECT_EQ(strict.has_value(), c.strict_ok) << c.name;
        if (strict) {
            // When strict decoding succeeds, its result equals the lossy one.
            EXPECT_EQ(*strict, c.lossy) << c.name;
        }
        EXPECT_EQ(utf16_to_utf8_lossy(c.input), c.lossy) << c.name;
    }
}

TEST(Utf, InvalidUtf8IsReplacedPerMaximalSubpart) {
    struct Case {
        const char* name;
        std::string input;
        std::string lossy;
        std::u16string wide;
    };
    const std::string r = kReplacement;
    const char16_t w = 0xFFFD;
    // 0xC0 and 0xFF can never start a character, so each byte is replaced alone. After 0xE0, 0xED
    // or 0xF4 the second byte is outside its allowed range, giving one replacement per byte. A
    // sequence cut short by the end or by ASCII gives just one.
    const Case cases[] = {
        {"valid", "a\xC3\xA9\xF0\x9F\x98\x80", "a\xC3\xA9\xF0\x9F\x98\x80", std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}},
        {"stray continuation", "a\x80" "b", "a" + r + "b", std::u16string{u'a', w, u'b'}},
        {"invalid lead", "\xFF\xFE", r + r, std::u16string{w, w}},
        {"overlong", "\xC0\xAF", r + r, std::u16string{w, w}},
        {"overlong three-byte", "\xE0\x80\xAF", r + r + r, std::u16string{w, w, w}},
        {"encoded surrogate", "\xED\xA0\x80", r + r + r, std::u16string{w, w, w}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, std::u16string{w, w, w, w}},
        {"truncated at the end", "x\xE2\x82", "x" + r, std::u16string{u'x', w}},
        {"truncated before ascii", "\xF0\x9F\x98" "a", r + "a", std::u16string{w, u'a'}},
        {"nul kept", "a\0b"s, "a\0b"s, std::u16string{u'a', 0, u'b'}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.input), c.lossy) << c.name;
        EXPECT_EQ(utf8_to_utf16_lossy(c.input), c.wide) << c.name;
        // Valid input is exactly the input that lossy conversion leaves unchanged.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.lossy) << c.name;
        // Each replacement is one character of the result.
        EXPECT_EQ(utf8_scalar_count(c.input), utf8_scalar_count(c.lossy)) << c.name;
    }
}

TEST(Utf, AppendUtf8ReplacesWhatIsNotAScalarValue) {
    std::string out;
    // These four sit at the top of each encoded length: 1, 2, 3 and 4 bytes.
    append_utf8(out, 0x41);
    append_utf8(out, 0x7FF);
    append_utf8(out, 0xFFFF);
    append_utf8(out, 0x10FFFF);
    EXPECT_EQ(out, "A\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF");
    out.clear();
    // A surrogate and a value past U+10FFFF are not scalar values, so each becomes U+FFFD.
    append_utf8(out, 0xD800);
    append_utf8(out, 0x110000);
    EXPECT_EQ(out, kReplacement + kReplacement);
}

TEST(Utf, PrefixBytesStopOnCharacterBoundaries) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a, é, U+1F600, z
    EXPECT_EQ(utf8_scalar_count(text), 4u);
    EXPECT_EQ(utf8_prefix_bytes(text, 0), 0u);
    EXPECT_EQ(utf8_prefix_bytes(text, 1), 1u);
    // Two characters take 3 bytes because the second is two bytes; three take 7 with the four-byte
    // U+1F600.
    EXPECT_EQ(utf8_prefix_bytes(text, 2), 3u);
    EXPECT_EQ(utf8_prefix_bytes(text, 3), 7u);
    EXPECT_EQ(utf8_prefix_bytes(text, 4), 8u);
    // Asking for more characters than exist gives the whole length.
    EXPECT_EQ(utf8_prefix_bytes(text, 100), 8u);
}

}  // namespace
}  // namespace sorrelbay::util
