/*
 * Tests deserialize_project_artifact_rule_source, which turns a parsed TOML document into a
 * ProjectArtifactRuleSource, and visit_project_artifact_rule_source, which decodes one TOML value.
 * Documents are assembled from four fragments and then edited by exact text replacement, so each
 * bad case differs from the valid rule by a single change. Decoding accepts tables in any key
 * order, and it also reads arrays positionally as records. Each failure carries a message, the key
 * path to the fault, a byte span and the source text, and all four are checked here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/project_rule_decode.hpp"
#include "base/toml_reader.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

// These are the top-level scalar keys of a valid rule, and the later fragments start with a
// newline so they join after this one.
constexpr std::string_view kTop =
    "id = \"project.rust-build-artifacts\"\n"
    "schema_version = 1\n"
    "rule_version = 1\n"
    "platforms = [\"macos\", \"windows\", \"linux\"]\n"
    "category = \"development\"\n"
    "risk = \"recoverable\"\n"
    "default_selected = false\n";
constexpr std::string_view kMatch = "\n[match]\nfile_names_any = [\"Cargo.toml\"]\n";
// One artifact of each kind: a relative directory with a path, and a descendant directory with a
// name and a depth.
constexpr std::string_view kArtifacts =
    "\n[[artifacts]]\nkind = \"relativeDirectory\"\npath = \"target\"\n"
    "\n[[artifacts]]\nkind = \"descendantDirectory\"\nname = \"__pycache__\"\nmax_depth = 32\n";
constexpr std::string_view kVerification =
    "\n[verification]\nlifecycle = \"verified\"\nevidence = [\"https://example.org/docs\"]\n"
    "verified_at = \"2026-07-31\"\n";

// Replaces only the first occurrence. A missing pattern is flagged as a test failure, so a stale
// pattern cannot pass with the text left unchanged.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string valid_text() {
    return std::string(kTop) + std::string(kMatch) + std::string(kArtifacts) + std::string(kVerification);
}

// A parse error is flagged and also returned, so a text that fails to parse cannot pass as a
// decode refusal.
util::TomlResult<ProjectArtifactRuleSource> decode(std::string_view text) {
    auto document = util::parse_toml_document(text);
    EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().render());
    if (!document) return Unexpected(std::move(document).error());
    // The source text is passed along so the error can carry it, and the tests compare error.text
    // with the input.
    return deserialize_project_artifact_rule_source(document->root, text);
}

// This is the expected-keys tail of every unknown-key message at the top level, in declaration
// order.
constexpr const char* kRuleKeyList =
    "expected one of `id`, `schema_version`, `rule_version`, `platforms`, `category`, `risk`, "
    "`default_selected`, `match`, `artifacts`, `verification`";

TEST(ProjectRuleDecode, ValidDocumentDecodesWhateverTheKeyOrder) {
    auto decoded = decode(valid_text());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().render();
    EXPECT_EQ(decoded->id, "project.rust-build-artifacts");
    EXPECT_EQ(decoded->platforms, (std::vector<std::string>{"macos", "windows", "linux"}));
    EXPECT_FALSE(decoded->default_selected);
    EXPECT_EQ(decoded->match.file_names_any, std::vector<std::string>{"Cargo.toml"});
    ASSERT_EQ(decoded->artifacts.size(), 2u);
    EXPECT_EQ(decoded->artifacts[0].kind, ProjectArtifactKind::RelativeDirectory);
    EXPECT_EQ(decoded->artifacts[0].path, "target");
    EXPECT_EQ(decoded->artifacts[1].kind, ProjectArtifactKind::DescendantDirectory);
    EXPECT_EQ(decoded->artifacts[1].name, "__pycache__");
    EXPECT_EQ(decoded->artifacts[1].max_depth, 32u);
    EXPECT_EQ(decoded->verification.verified_at, "2026-07-31");

    // The same record with the top-level keys reversed and the tables before them as inline values.
    const std::string reordered =
        "verification = { verified_at = \"2026-07-31\", evidence = [\"https://example.org/docs\"], "
        "lifecycle = \"verified\" }\n"
        "artifacts = [{ path = \"target\", kind = \"relativeDirectory\" }, "
        "{ max_depth = 32, name = \"__pycache__\", kind = \"descendantDirectory\" }]\n"
        "match = { file_names_any = [\"Cargo.toml\"] }\n"
        "default_selected = false\nrisk = \"recoverable\"\ncategory = \"development\"\n"
        "platforms = [\"macos\", \"windows\", \"linux\"]\nrule_version = 1\nschema_version = 1\n"
        "id = \"project.rust-build-artifacts\"\n";
    auto again = decode(reordered);
    ASSERT_TRUE(again.has_value()) << again.error().render();
    EXPECT_EQ(*again, *decoded);
}

// Describes one refused document: its message, where its span must fall, and its expected key
// path.
struct BadCase {
    const char* name;
    std::string text;
    std::string message;
    // The text the error's span covers, or "" for a span that starts at the given table header.
    std::string span_text;
    std::string table_header;
    std::vector<std::string> key_path;
};

// Faulty keys are taken by the byte order of their names, not their place in the text: aaa beats a
// bad id, a bad id beats zzz, and aa beats zz. An unknown key is reported ahead of missing ones,
// and a missing root key has a span starting at offset 0.
std::vector<BadCase> bad_cases() {
    const std::string valid = valid_text();
    // A fault inside a [[artifacts]] table, such as a missing kind, a field of the other variant
    // or a bad depth, gets a span at that header with artifacts alone as the key path. A bad kind
    // value adds kind to the path.
    return {
        {"missing default_selected", replaced(valid, "default_selected = false\n", ""),
         "missing field `default_selected`", "", "<root>", {}},
        {"missing id and risk reports id", replaced(replaced(valid, "risk = \"recoverable\"\n", ""),
                                                    "id = \"project.rust-build-artifacts\"\n", ""),
         "missing field `id`", "", "<root>", {}},
        {"unknown key before missing keys", replaced(valid, "default_selected = false\n", "name = \"x\"\n"),
         std::string("unknown field `name`, ") + kRuleKeyList, "name", "", {}},
        {"keys are case-sensitive", replaced(valid, "id = ", "ID = "),
         std::string("unknown field `ID`, ") + kRuleKeyList, "ID", "", {}},
        {"first faulty key in byte order", replaced(replaced(valid, "category = \"development\"", "category = 1"),
                                                    "risk = \"recoverable\"", "risk = 2"),
         "invalid type: integer `1`, expected a string", "1", "", {"category"}},
        {"unknown key sorting first", replaced(valid, "id = \"project.rust-build-artifacts\"", "aaa = 1\nid = 5"),
         std::string("unknown field `aaa`, ") + kRuleKeyList, "aaa", "", {}},
        {"bad id sorting before unknown key",
         replaced(valid, "id = \"project.rust-build-artifacts\"", "zzz = 1\nid = 5"),
         "invalid type: integer `5`, expected a string", "5", "", {"id"}},
        {"negative version", replaced(valid, "schema_version = 1", "schema_version = -1"),
         "invalid value: integer `-1`, expected u32", "-1", "", {"schema_version"}},
        {"version above u32", replaced(valid, "schema_version = 1", "schema_version = 4294967296"),
         "invalid value: integer `4294967296`, expected u32", "4294967296", "", {"schema_version"}},
        {"quoted version", replaced(valid, "schema_version = 1", "schema_version = \"1\""),
         "invalid type: string \"1\", expected u32", "\"1\"", "", {"schema_version"}},
        {"platforms as a string", replaced(valid, "platforms = [\"macos\", \"windows\", \"linux\"]",
                                           "platforms = \"windows\""),
         "invalid type: string \"windows\", expected a sequence", "\"windows\"", "", {"platforms"}},
        {"platform element not a string",
         replaced(valid, "platforms = [\"macos\", \"windows\", \"linux\"]", "platforms = [\"macos\", 1]"),
         "invalid type: integer `1`, expected a string", "1", "", {"platforms"}},
        {"default_selected quoted", replaced(valid, "default_selected = false", "default_selected = \"false\""),
         "invalid type: string \"false\", expected a boolean", "\"false\"", "", {"default_selected"}},
        {"artifacts as an inline table",
         std::string(kTop) + "artifacts = { kind = \"relativeDirectory\", path = \"target\" }\n" +
             std::string(kMatch) + std::string(kVerification),
         "invalid type: map, expected a sequence", "{ kind = \"relativeDirectory\", path = \"target\" }", "",
         {"artifacts"}},
        {"match not a table", std::string(kTop) + "match = 5\n" + std::string(kArtifacts) + std::string(kVerification),
         "invalid type: integer `5`, expected struct ProjectMatchSource", "5", "", {"match"}},
        {"unknown match key", replaced(valid, "file_names_any = [\"Cargo.toml\"]", "dirs = [\"x\"]"),
         "unknown field `dirs`, expected one of `file_names_any`, `file_suffixes_any`, `relative_paths_all`, "
         "`relative_paths_any`",
         "dirs", "", {"match"}},
        {"match list of the wrong kind", replaced(valid, "file_names_any = [\"Cargo.toml\"]", "file_names_any = 3"),
         "invalid type: integer `3`, expected a sequence", "3", "", {"match", "file_names_any"}},
        {"verification without lifecycle", replaced(valid, "lifecycle = \"verified\"\n", ""),
         "missing field `lifecycle`", "", "[verification]", {"verification"}},
        {"verification without verified_at", replaced(valid, "verified_at = \"2026-07-31\"\n", ""),
         "missing field `verified_at`", "", "[verification]", {"verification"}},
        {"verification unknown keys in byte order",
         std::string(kTop) + std::string(kMatch) + std::string(kArtifacts) + "\n[verification]\nzz = 1\naa = 2\n",
         "unknown field `aa`, expected one of `lifecycle`, `evidence`, `verified_at`", "aa", "", {"verification"}},
        {"verified_at as a date", replaced(valid, "verified_at = \"2026-07-31\"", "verified_at = 2026-07-31"),
         "invalid type: map, expected a string", "2026-07-31", "", {"verification", "verified_at"}},
        {"evidence as a string", replaced(valid, "evidence = [\"https://example.org/docs\"]", "evidence = \"docs\""),
         "invalid type: string \"docs\", expected a sequence", "\"docs\"", "", {"verification", "evidence"}},
        {"evidence element not a string",
         replaced(valid, "evidence = [\"https://example.org/docs\"]", "evidence = [1]"),
         "invalid type: integer `1`, expected a string", "1", "", {"verification", "evidence"}},
        {"verification array too short",
         std::string(kTop) + "verification = [\"verified\", []]\n" + std::string(kMatch) + std::string(kArtifacts),
         "invalid length 2, expected struct ProjectVerificationSource with 3 elements", "[\"verified\", []]", "",
         {"verification"}},
        {"artifact without kind", replaced(valid, "kind = \"relativeDirectory\"\n", ""), "missing field `kind`", "",
         "[[artifacts]]", {"artifacts"}},
        {"artifact tag is case-sensitive", replaced(valid, "kind = \"relativeDirectory\"", "Kind = \"relativeDirectory\""),
         "missing field `kind`", "", "[[artifacts]]", {"artifacts"}},
        {"unknown artifact variant", replaced(valid, "kind = \"relativeDirectory\"", "kind = \"RelativeDirectory\""),
         "unknown variant `RelativeDirectory`, expected `relativeDirectory` or `descendantDirectory`",
         "\"RelativeDirectory\"", "", {"artifacts", "kind"}},
        {"integer artifact tag", replaced(valid, "kind = \"relativeDirectory\"", "kind = 0"),
         "invalid type: integer `0`, expected variant identifier", "0", "", {"artifacts", "kind"}},
        {"field of the other variant", replaced(valid, "path = \"target\"\n", "path = \"target\"\nname = \"x\"\n"),
         "unknown field `name`, expected `path`", "", "[[artifacts]]", {"artifacts"}},
        {"relative artifact without path", replaced(valid, "path = \"target\"\n", ""), "missing field `path`", "",
         "[[artifacts]]", {"artifacts"}},
        {"negative depth", replaced(valid, "max_depth = 32", "max_depth = -1"),
         "invalid value: integer `-1`, expected u64", "", "[[artifacts]]", {"artifacts"}},
        {"quoted depth", replaced(valid, "max_depth = 32", "max_depth = \"32\""),
         "invalid type: string \"32\", expected u64", "", "[[artifacts]]", {"artifacts"}},
        {"fractional depth", replaced(valid, "max_depth = 32", "max_depth = 3.5"),
         "invalid type: floating point `3.5`, expected u64", "", "[[artifacts]]", {"artifacts"}},
        {"descendant without depth", replaced(valid, "max_depth = 32\n", ""), "missing field `max_depth`", "",
         "[[artifacts]]", {"artifacts"}},
        {"descendant without name and depth",
         replaced(replaced(valid, "max_depth = 32\n", ""), "name = \"__pycache__\"\n", ""), "missing field `name`", "",
         "[[artifacts]]", {"artifacts"}},
    };
}

TEST(ProjectRuleDecode, BadDocumentsFailWithTheirMessageSpanAndKeyPath) {
    for (const BadCase& c : bad_cases()) {
        SCOPED_TRACE(c.name);
        auto decoded = decode(c.text);
        ASSERT_FALSE(decoded.has_value());
        const util::TomlDecodeError& error = decoded.error();
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.key_path, c.key_path);
        // Every error must keep both a span and the full source text.
        ASSERT_TRUE(error.span.has_value());
        ASSERT_TRUE(error.text.has_value());
        EXPECT_EQ(*error.text, c.text);
        // The span is checked one of three ways: by the exact text it covers, by offset 0 for the
        // root, or by the first occurrence of the table header.
        if (!c.span_text.empty()) {
            EXPECT_EQ(c.text.substr(error.span->start, error.span->end - error.span->start), c.span_text);
        } else if (c.table_header == "<root>") {
            EXPECT_EQ(error.span->start, 0u);
        } else {
            EXPECT_EQ(error.span->start, c.text.find(c.table_header));
        }
    }
}

TEST(ProjectRuleDecode, FaultsInsideArtifactFieldsPointAtTheWholeArtifactsValue) {
    const std::string with_artifacts =
        std::string(kTop) + "artifacts = [{ kind = \"relativeDirectory\", path = \"a\", zz = 1 }]\n" +
        std::string(kMatch) + std::string(kVerification);
    auto decoded = decode(with_artifacts);
    ASSERT_FALSE(decoded.has_value());
    // Inside an inline artifacts array, the span covers the whole array value up to the end of its
    // line rather than the faulty key.
    EXPECT_EQ(decoded.error().message, "unknown field `zz`, expected `path`");
    const auto start = with_artifacts.find("[{ kind");
    EXPECT_EQ(decoded.error().span->start, start);
    EXPECT_EQ(decoded.error().span->end, with_artifacts.find("\n", start));
}

// Places the given artifacts array as an inline top-level value ahead of the match and
// verification tables.
std::string with_artifacts_array(std::string_view array) {
    return std::string(kTop) + "artifacts = " + std::string(array) + "\n" + std::string(kMatch) +
           std::string(kVerification);
}

TEST(ProjectRuleDecode, ArtifactArrayForms) {
    // An artifact may also be an array: the kind first, then the variant's fields in order, either
    // a path or a name and a depth.
    auto good = decode(with_artifacts_array("[[\"relativeDirectory\", \"node_modules\"]]"));
    ASSERT_TRUE(good.has_value()) << good.error().render();
    ASSERT_EQ(good->artifacts.size(), 1u);
    EXPECT_EQ(good->artifacts[0].path, "node_modules");

    auto descendant = decode(with_artifacts_array("[[\"descendantDirectory\", \"__pycache__\", 32]]"));
    ASSERT_TRUE(descendant.has_value()) << descendant.error().render();
    EXPECT_EQ(descendant->artifacts[0].max_depth, 32u);

    struct Case {
        const char* array;
        const char* message;
    };
    // Length messages count the elements after the kind, so a descendant with only a name is
    // length 1 of 2. An empty array or a date reports a missing kind, and a bare string is refused
    // outright.
    const Case cases[] = {
        {"[[\"descendantDirectory\", \"__pycache__\"]]",
         "invalid length 1, expected struct variant ProjectArtifactSource::DescendantDirectory with 2 elements"},
        {"[[\"relativeDirectory\"]]",
         "invalid length 0, expected struct variant ProjectArtifactSource::RelativeDirectory with 1 element"},
        {"[[\"relativeDirectory\", \"a\", \"b\"]]", "invalid length 2, expected 1 element in sequence"},
        {"[[\"descendantDirectory\", \"a\", 1, 2]]", "invalid length 3, expected 2 elements in sequence"},
        {"[[]]", "missing field `kind`"},
        {"[\"target\"]", "invalid type: string \"target\", expected internally tagged enum ProjectArtifactSource"},
        {"[2026-07-31]", "missing field `kind`"},
        // The second element's error is returned; nothing of the list survives.
        {"[[\"relativeDirectory\", \"a\"], [\"relativeDirectory\", 5], [\"relativeDirectory\", \"c\"]]",
         "invalid type: integer `5`, expected a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        auto decoded = decode(with_artifacts_array(c.array));
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().message, c.message);
        // Whatever the fault, the key path names only artifacts.
        EXPECT_EQ(decoded.error().key_path, std::vector<std::string>{"artifacts"});
    }

    auto empty = decode(with_artifacts_array("[]"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->artifacts.empty());
}

TEST(ProjectRuleDecode, EmptyListsAndEmptyMatchDecode) {
    std::string text = replaced(valid_text(), "platforms = [\"macos\", \"windows\", \"linux\"]", "platforms = []");
    text = replaced(text, "file_names_any = [\"Cargo.toml\"]\n", "");
    text = replaced(text, "evidence = [\"https://example.org/docs\"]", "evidence = []");
    // The category is not checked against a fixed set, and its case is kept as given.
    text = replaced(text, "category = \"development\"", "category = \"Development\"");
    auto decoded = decode(text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().render();
    EXPECT_TRUE(decoded->platforms.empty());
    // With file_names_any removed, the match table is empty and equals a default
    // ProjectMatchSource.
    EXPECT_EQ(decoded->match, ProjectMatchSource{});
    EXPECT_TRUE(decoded->verification.evidence.empty());
    EXPECT_EQ(decoded->category, "Development");

    // 4294967295 is the largest u32 and is accepted, while one more is refused in the bad cases.
    auto max = decode(replaced(valid_text(), "schema_version = 1", "schema_version = 4294967295"));
    ASSERT_TRUE(max.has_value());
    EXPECT_EQ(max->schema_version, 4294967295u);

    // Depths are judged later; decoding takes any non-negative one.
    auto deep = decode(replaced(valid_text(), "max_depth = 32", "max_depth = 1000"));
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(deep->artifacts[1].max_depth, 1000u);
}

TEST(ProjectRuleDecode, NestedArrayForms) {
    // A verification array longer than three elements decodes and ignores the extra element,
    // though a shorter one is refused.
    auto verification = decode(std::string(kTop) + "verification = [\"verified\", [], \"2026-07-31\", \"extra\"]\n" +
                               std::string(kMatch) + std::string(kArtifacts));
    ASSERT_TRUE(verification.has_value()) << verification.error().render();
    EXPECT_EQ(verification->verification.lifecycle, "verified");
    EXPECT_EQ(verification->verification.verified_at, "2026-07-31");

    // A match array is read positionally as file_names_any and then file_suffixes_any, and fields
    // not given stay empty.
    auto match = decode(std::string(kTop) + "match = [[\"a\"], [\".b\"]]\n" + std::string(kArtifacts) +
                        std::string(kVerification));
    ASSERT_TRUE(match.has_value()) << match.error().render();
    EXPECT_EQ(match->match.file_names_any, std::vector<std::string>{"a"});
    EXPECT_EQ(match->match.file_suffixes_any, std::vector<std::string>{".b"});
    EXPECT_TRUE(match->match.relative_paths_any.empty());
}

// Hands the value of the first top-level entry to visit_project_artifact_rule_source, so a whole
// rule can be tested as a single value of any TOML type.
util::TomlResult<ProjectArtifactRuleSource> visit_entry(std::string_view text) {
    auto document = util::parse_toml_document(text);
    EXPECT_TRUE(document.has_value());
    if (!document) return Unexpected(std::move(document).error());
    return visit_project_artifact_rule_source(document->root.table.front().value);
}

TEST(ProjectRuleDecode, PositionalRecordAndOtherValues) {
    // All ten fields are given in declared order, and the eleventh element is ignored.
    const std::string positional =
        "r = [\"project.a-b\", 1, 1, [\"windows\"], \"development\", \"recoverable\", false, "
        "{ file_names_any = [\"x\"] }, [[\"relativeDirectory\", \"out\"]], "
        "[\"verified\", [\"https://x\"], \"2026-01-01\"], \"ignored\"]\n";
    auto decoded = visit_entry(positional);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().render();
    EXPECT_EQ(decoded->id, "project.a-b");
    EXPECT_EQ(decoded->artifacts.at(0).path, "out");

    // Two valid elements give a length error naming ten, while a wrong second element fails on its
    // type first.
    auto short_record = visit_entry("r = [\"project.a\", 1]\n");
    ASSERT_FALSE(short_record.has_value());
    EXPECT_EQ(short_record.error().message,
              "invalid length 2, expected struct ProjectArtifactRuleSource with 10 elements");

    auto bad_element = visit_entry("r = [\"project.a\", \"1\"]\n");
    ASSERT_FALSE(bad_element.has_value());
    EXPECT_EQ(bad_element.error().message, "invalid type: string \"1\", expected u32");

    auto scalar = visit_entry("r = true\n");
    ASSERT_FALSE(scalar.has_value());
    EXPECT_EQ(scalar.error().message, "invalid type: boolean `true`, expected struct ProjectArtifactRuleSource");

    // A date value is decoded like a table and fails on an unknown key whose name is not checked
    // here, but the message still lists the rule's keys.
    auto datetime = visit_entry("r = 2026-01-01\n");
    ASSERT_FALSE(datetime.has_value());
    EXPECT_EQ(datetime.error().message.rfind("unknown field `", 0), 0u);
    EXPECT_NE(datetime.error().message.find(kRuleKeyList), std::string::npos);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
