/*
 * Checks parse_toml_document and the TomlDocument it builds: value kinds, spans as byte offsets
 * into the stored text, and table entries sorted by key bytes. It also checks error rendering with
 * line and column, and the limits on document size, inline nesting and key components. Reader
 * errors carry the text, so render can show the line, while an error without a span falls back to
 * naming the key path.
 */
#include "base/toml_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorrelbay::util {
namespace {

TomlDocument parse_ok(std::string_view text) {
    auto parsed = parse_toml_document(text);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().render());
    return parsed ? std::move(*parsed) : TomlDocument{};
}

// Spans are half-open byte ranges into the document's own copy of the text.
std::string_view spanned(const TomlDocument& doc, TomlSpan span) {
    return std::string_view(doc.text).substr(span.start, span.end - span.start);
}

TEST(TomlReader, KindsAndSpansAreByteOffsets) {
    const auto doc = parse_ok("a = \"\xC3\xA9x\"\nb = [1, 2.5, true]\nd = 2026-09-17\n[t]\nk = 'v'\n");
    // There are four root entries, a, b, d and the table t, because k belongs to t.
    ASSERT_EQ(doc.root.table.size(), 4u);
    const TomlValue* a = doc.root.find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->is_string());
    EXPECT_EQ(a->text, "\xC3\xA9x");
    // The span covers the quotes, while text holds the decoded string.
    EXPECT_EQ(spanned(doc, a->span), "\"\xC3\xA9x\"");
    const TomlValue* b = doc.root.find("b");
    ASSERT_TRUE(b && b->is_array());
    ASSERT_EQ(b->array.size(), 3u);
    EXPECT_EQ(b->array[0].integer, 1);
    EXPECT_DOUBLE_EQ(b->array[1].floating, 2.5);
    EXPECT_TRUE(b->array[2].boolean);
    EXPECT_EQ(spanned(doc, b->array[1].span), "2.5");
    const TomlValue* d = doc.root.find("d");
    ASSERT_TRUE(d && d->is_datetime());
    // A date keeps its source text.
    EXPECT_EQ(d->text, "2026-09-17");
    EXPECT_EQ(spanned(doc, doc.root.table[0].key_span), "a");
}

TEST(TomlReader, TableEntriesComeInAscendingByteOrder) {
    const auto doc = parse_ok("zzz = 1\n\"\xC3\xA9\" = 2\nid = 3\n_a = 4\nB = 5\n");
    std::vector<std::string> keys;
    for (const auto& entry : doc.root.table) keys.push_back(entry.key);
    // Sorting is by raw bytes, so uppercase B (0x42) comes before underscore (0x5F) and lowercase,
    // and the key whose first byte is 0xC3 comes last.
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "_a", "id", "zzz", "\xC3\xA9"}));
}

TEST(TomlReader, SyntaxErrorsAndRepeatedKeysGiveLineAndColumn) {
    auto repeated = parse_toml_document("a = 1\na = 2\n");
    ASSERT_FALSE(repeated.has_value());
    // Column 5 of "a = 2" is the value, which is where the repeated key is reported.
    EXPECT_NE(repeated.error().render().find("line 2, column 5"), std::string::npos) << repeated.error().render();

    auto bad = parse_toml_document("a = 1\nb = \"x\" junk\n");
    ASSERT_FALSE(bad.has_value());
    // Column 9 of the second line is the j of the stray word after the string.
    EXPECT_NE(bad.error().render().find("TOML parse error at line 2, column 9"), std::string::npos)
        << bad.error().render();
}

TEST(TomlReader, RenderWithoutSpanShowsTheKeyPath) {
    TomlDecodeError error = TomlDecodeError::plain("missing field `x`");
    error.key_path = {"verification", "verified_at"};
    EXPECT_EQ(error.render(), "missing field `x` for key `verification.verified_at`");
    // With a span and text, render switches to the line, caret and message form; byte 4 is the 1,
    // at column 5.
    error.span = TomlSpan{4, 5};
    error.text = "a = 1\n";
    EXPECT_EQ(error.render(), "TOML parse error at line 1, column 5\n  |\n1 | a = 1\n  |     ^\nmissing field `x`");
}

TEST(TomlReader, ColumnsCountCharactersNotBytes) {
    EXPECT_EQ(toml_line_column("a\n\xC3\xA9\xC3\xA9x", 6).column, 3u);
    EXPECT_EQ(toml_line_column("a\n\xC3\xA9\xC3\xA9x", 6).line, 2u);
}

TEST(TomlReader, InlineNestingBeyondTheReaderLimitIsInvalid) {
    // 257 nested arrays are refused while 200 parse, so the nesting limit lies between the two.
    const std::string deep = "a = " + std::string(257, '[') + std::string(257, ']') + "\n";
    auto parsed = parse_toml_document(deep);
    ASSERT_FALSE(parsed.has_value());
    const std::string shallow = "a = " + std::string(200, '[') + std::string(200, ']') + "\n";
    EXPECT_TRUE(parse_toml_document(shallow).has_value());
}

std::string dotted(std::size_t parts) {
    std::string key = "a";
    for (std::size_t i = 1; i < parts; ++i) key += ".a";
    return key;
}

std::string quoted_dotted(std::size_t parts) {
    std::string key = "\"a\"";
    for (std::size_t i = 1; i < parts; ++i) key += " . \"a\"";
    return key;
}

TEST(TomlReader, LongKeyPathsAreRefusedBeforeParsing) {
    // A table header of 64 dotted parts is refused and 63 are accepted, while a 64-part key on its
    // own line and a 64-part array-of-tables header both parse.
    EXPECT_TRUE(parse_toml_document("[" + dotted(64) + "]\nx = 1\n").has_value() == false);
    EXPECT_TRUE(parse_toml_document("[" + dotted(63) + "]\nx = 1\n").has_value());
    EXPECT_TRUE(parse_toml_document(dotted(64) + " = 1\n").has_value());
    EXPECT_TRUE(parse_toml_document("[[" + dotted(64) + "]]\n").has_value());

    const std::size_t huge = 100000;
    for (const std::string& text : {"[" + dotted(huge) + "]\n", dotted(huge) + " = 1\n", "x = {" + dotted(huge) + " = 1}\n",
                                    "[[" + dotted(huge) + "]]\n", quoted_dotted(huge) + " = 1\n"}) {
        TomlReadLimits limits;
        // The byte limit is raised to 4 MiB so these texts, each about 200000 bytes or more, are
        // refused for their component count and not their size.
        limits.max_bytes = 1u << 22;
        auto parsed = parse_toml_document(text, limits);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_NE(parsed.error().message.find("components"), std::string::npos) << parsed.error().message;
    }
}

TEST(TomlReader, KeyComponentsAddUpThroughInlineTables) {
    std::string nested = "x = ";
    // The 70 nested inline tables each add their key a to the path below x, passing the component
    // limit though no single key is dotted.
    for (int i = 0; i < 70; ++i) nested += "{ a = ";
    nested += "1";
    for (int i = 0; i < 70; ++i) nested += " }";
    auto parsed = parse_toml_document(nested + "\n");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_NE(parsed.error().message.find("components"), std::string::npos);

    // Strings, comments and dotted numbers do not count as key components.
    EXPECT_TRUE(parse_toml_document("a = \"" + dotted(100) + "\"\n# " + dotted(100) + "\nb = 1.5\n"
                                    "c = '''" + dotted(100) + "'''\n").has_value());
}

TEST(TomlReader, DeepestDocumentWithinTheLimitsParses) {
    // This sits near the limits at once: a 60-part header, a 3-part key, 250 nested arrays and an
    // inline table inside them.
    std::string text = "[" + dotted(60) + "]\n" + dotted(3) + " = ";
    std::string open;
    std::string close;
    for (int i = 0; i < 250; ++i) {
        open += "[";
        close += "]";
    }
    text += open + "{ k = 1 }" + close + "\n";
    auto parsed = parse_toml_document(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().render();
}

TEST(TomlReader, OversizedDocumentsAreRefusedBeforeParsing) {
    TomlReadLimits limits;
    limits.max_bytes = 16;
    // The text is 23 bytes, over the 16 allowed, so it is refused with a message naming the limit.
    auto parsed = parse_toml_document("a = \"0123456789abcdef\"\n", limits);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, "document exceeds 16 bytes");
}

TEST(TomlValue, DeepTreesReleaseWithoutRecursion) {
    TomlValue root;
    root.kind = TomlKind::Array;
    TomlValue* cursor = &root;
    // This builds a chain of 200000 arrays, each inside the last; the test passes if destroying
    // root at the end of scope does not exhaust the stack.
    for (int i = 0; i < 200000; ++i) {
        cursor->array.emplace_back();
        cursor = &cursor->array.back();
        cursor->kind = TomlKind::Array;
    }
    SUCCEED();
}

}  // namespace
}  // namespace sorrelbay::util
