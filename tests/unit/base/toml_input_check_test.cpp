/*
 * Checks check_toml_input, the grammar pass over raw TOML text, against texts it must refuse and
 * texts it must accept. For each refusal the test also calls parse_toml_document and expects the
 * same message, so the reader's refusals of these texts come from this check, with the text
 * attached for rendering. Refusals carry a byte span within the text. Meaning and ranges, such as
 * repeated keys or an impossible date, are left to the parser.
 */
#include "base/toml_input_check.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/toml_reader.hpp"

namespace sorrelbay::util {
namespace {

// A label shown on failure, together with the TOML text to check.
struct TextCase {
    const char* title;
    std::string text;
};

// Texts the parsing library mishandles (an assertion, an assumption a release build relies on, or
// undefined behaviour) and their neighbours: each is refused before the library sees it, with an
// error that points into the text.
TEST(TomlInputCheck, RefusesWhatTheParserMishandles) {
    // The cases cover malformed headers, non-ASCII outside strings and comments, incomplete dates
    // and times, and backslash continuations before non-ASCII. They also cover invalid UTF-8,
    // missing or stray values, inline table rules, unterminated strings, control characters, bad
    // escapes and bad number forms.
    const TextCase cases[] = {
        {"header without a key", "[!"},
        {"header opening with a symbol", "[+a]\n"},
        {"triple bracket", "[[[a]]]\n"},
        {"header with a line break", "[\na]\n"},
        {"header opening an inline table", "[{]\n"},
        {"lone non-ASCII letter", "\xC3\xA9"},
        {"non-ASCII key", "\xC3\xA9 = 1\n"},
        {"non-ASCII after a value", "a = 1\xC2\xA0\n"},
        {"non-ASCII space between tokens", "a\xE3\x80\x80= 1\n"},
        {"date then T and no time", "a = 1979-05-27T'7:32:00\n"},
        {"date then T and end", "a = 1979-05-27T"},
        {"date then space and a short time", "a = 1979-05-27 07\n"},
        {"time without seconds", "a = 07:32\n"},
        {"line-ending backslash then non-ASCII", "a = \"\"\"x\\\n  \xC3\xA9\"\"\"\n"},
        {"line-ending backslash then blanks and non-ASCII", "a = \"\"\"x\\  \n\n\t\xC2\xA0\"\"\"\n"},
        {"backslash before non-ASCII", "a = \"\"\"\\\xC3\xA9\"\"\"\n"},
        {"backslash, blank, non-ASCII on the same line", "a = \"\"\"\\ \xC3\xA9\"\"\"\n"},
        {"invalid UTF-8 in a string", "a = \"\xFF\"\n"},
        {"invalid UTF-8 in a comment", "# \xC3\n"},
        {"encoded surrogate", "a = \"\xED\xA0\x80\"\n"},
        {"missing value", "a = \n"},
        {"value terminator as value", "a = ]\n"},
        {"comma as value", "a = [,]\n"},
        {"two values on a line", "a = 1 b = 2\n"},
        {"trailing comma in an inline table", "a = { b = 1, }\n"},
        {"line break in an inline table", "a = { b = 1,\n c = 2 }\n"},
        {"unterminated string", "a = \"abc\n"},
        {"unterminated multi-line string", "a = '''abc"},
        {"control character in a string", std::string("a = \"x\x01\"\n")},
        {"NUL in a comment", std::string("# x\0y\n", 6)},
        {"carriage return alone", "a = 1\rb = 2\n"},
        {"invalid escape", "a = \"\\x41\"\n"},
        {"escape of a surrogate", "a = \"\\uD800\"\n"},
        {"escape beyond Unicode", "a = \"\\U00110000\"\n"},
        {"leading zero", "a = 01\n"},
        {"underscore at the end", "a = 1_\n"},
        {"double underscore", "a = 1__0\n"},
        {"fraction without digits", "a = 1.\n"},
        {"exponent without digits", "a = 1e\n"},
        {"hex with a sign", "a = +0x1F\n"},
        {"capitalised boolean", "a = True\n"},
        {"capitalised infinity", "a = INF\n"},
        {"multi-line key", "\"\"\"a\"\"\" = 1\n"},
        {"six closing quotes", "a = \"\"\"x\"\"\"\"\"\"\n"},
    };
    for (const auto& c : cases) {
        const auto refused = check_toml_input(c.text, TomlReadLimits{});
        ASSERT_TRUE(refused.has_value()) << c.title;
        ASSERT_TRUE(refused->span.has_value()) << c.title;
        // Using less-or-equal leaves room for a span that points just past the last byte.
        EXPECT_LE(refused->span->start, c.text.size()) << c.title;
        // The reader refuses the same way, with the text attached for rendering.
        auto parsed = parse_toml_document(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.title;
        // Matching messages show that the reader refuses these texts with the checker's own error.
        EXPECT_EQ(parsed.error().message, refused->message) << c.title;
        // render needs the text attached to show the line and caret.
        EXPECT_FALSE(parsed.error().render().empty()) << c.title;
    }
}

TEST(TomlInputCheck, AcceptsTheGrammarOfTomlOne) {
    // Accepted texts include the empty text, a byte order mark and CRLF breaks. Others put
    // non-ASCII in strings, comments and quoted keys, or close multi-line strings with runs of
    // five quotes, against the six refused above. The rest cover every escape, the integer and
    // float forms, the four date and time kinds, date-like bare keys and texts with no final line
    // break.
    const TextCase cases[] = {
        {"empty", ""},
        {"byte order mark", "\xEF\xBB\xBF" "a = 1\n"},
        {"CRLF line breaks and comments", "# c\r\na = 1 # c\r\n\r\n[t] # c\r\nb = 2\r\n"},
        {"non-ASCII in strings and comments",
         "a = \"caf\xC3\xA9\" # \xC3\xA9\xE3\x80\x80\nb = '\xC3\xA9'\nc = '''\n\xC3\xA9'''\n\"\xC3\xA9\" = 1\n"},
        {"non-ASCII in a multi-line basic string", "a = \"\"\"\n\xC3\xA9 \xC2\xA0 x\xC3\xA9\n\"\"\"\n"},
        {"line-ending backslash then ASCII", "a = \"\"\"one \\\n   \n  two \\   \r\n\tthree\"\"\"\n"},
        {"quotes inside multi-line strings", "a = \"\"\"\"q\"\" \"\"\"\"\"\nb = '''''q'' '''''\n"},
        {"escapes", "a = \"\\b\\t\\n\\f\\r\\\"\\\\\\u00E9\\U0001F600\"\n"},
        {"control-free literal", "a = 'C:\\path\\x'\n"},
        {"integers", "a = [0, +1, -0, 1_000, 0xDEAD_beef, 0o755, 0b1101, 9223372036854775807]\n"},
        {"floats", "a = [1.5, -0.0, 1e10, 6.626e-34, 224_617.445_991, 1E+2, inf, +inf, -nan, nan]\n"},
        {"dates and times",
         "a = 1979-05-27T07:32:00Z\nb = 1979-05-27t00:32:00.999999-07:00\nc = 1979-05-27 07:32:00\n"
         "d = 1979-05-27\ne = 07:32:00.5\nf = 1979-05-27 # a date, then a comment\n"},
        {"booleans", "a = true\nb = false\n"},
        {"arrays over lines with comments", "a = [ # c\n  1, # c\n\n  [2, 'x'],\n  { b = 1 },\n] # c\n"},
        {"inline tables", "a = { b.c = 1, 'd' = { e = [] }, \"\" = {} }\n"},
        {"keys", "a . b . \"c d\" . 'e' = 1\n1979-05-27 = 2\n-_- = 3\n\"\" = 4\n"},
        {"headers", "[ a . b ]\n[[ c ]]\n[[c]]\n[ \"d\" . 'e' ]\n"},
        {"no final line break", "a = 1"},
        {"comment at the end without a line break", "a = 1 # c"},
    };
    for (const auto& c : cases) {
        const auto refused = check_toml_input(c.text, TomlReadLimits{});
        // render is only called when a refusal exists.
        EXPECT_FALSE(refused.has_value()) << c.title << ": " << (refused ? refused->render() : "");
        auto parsed = parse_toml_document(c.text);
        EXPECT_TRUE(parsed.has_value()) << c.title << ": " << (parsed ? "" : parsed.error().render());
    }
}

TEST(TomlInputCheck, ParserStillDecidesMeaningAndRanges) {
    // Valid syntax the parser refuses on its own, as ordinary errors.
    for (const char* text : {"a = 1\na = 2\n", "[t]\n[t]\n", "a = 1979-13-27\n", "a = 9223372036854775808\n",
                             "a = 1e999\n", "a = 25:00:00\n"}) {
        EXPECT_FALSE(check_toml_input(text, TomlReadLimits{}).has_value()) << text;
        EXPECT_FALSE(parse_toml_document(text).has_value()) << text;
    }
}

TEST(TomlInputCheck, ErrorsPointAtTheFault) {
    const std::string text = "a = 1\nb = [1, 2 3]\n";
    const auto refused = check_toml_input(text, TomlReadLimits{});
    ASSERT_TRUE(refused.has_value());
    // The missing comma is noticed at the 3, so the span starts there rather than at the 2 or the
    // opening bracket.
    EXPECT_EQ(refused->message, "expected ',' or ']' in an array");
    EXPECT_EQ(refused->span->start, text.find('3'));

    // A lone lead byte before the closing quote makes the whole document invalid UTF-8.
    const auto not_utf8 = check_toml_input("a = \"\xC3\"\n", TomlReadLimits{});
    ASSERT_TRUE(not_utf8.has_value());
    EXPECT_EQ(not_utf8->message, "document is not valid UTF-8");
}

}  // namespace
}  // namespace sorrelbay::util
