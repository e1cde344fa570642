/*
 * Decodes declarative rule records and their tagged blocks from TOML, and pins down the exact
 * error message, key path and source span of each fault. The helpers either parse a whole text and
 * pass the root table to decode_declarative_rule_source, or wrap one value as `v = …` and pass it
 * to a single block decoder such as deserialize_matcher_source. Most rule cases start from
 * RuleFileBuilder's default text, which decodes, and change one field. When several faults exist,
 * the tests fix which one wins: keys are taken in sorted order, the `kind` tag before any field,
 * missing fields after present ones, and nested faults lose their own position. They also show
 * that inline tables, table headers and positional arrays decode to equal values.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/cleanup/rules/rule_record_decode.hpp"
#include "core/cleanup/rules/tagged_block.hpp"
#include "base/toml_reader.hpp"
#include "unit/core/cleanup/rules/rule_file_builder.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

using fixtures::RuleFileBuilder;

// Parse failures are returned unchanged. The decoder also receives the original text, and the
// spans in its errors are offsets into that text.
util::TomlResult<DeclarativeRuleSource> decode(std::string_view text) {
    auto document = util::parse_toml_document(text);
    if (!document) return Unexpected(std::move(document).error());
    return decode_declarative_rule_source(document->root, text);
}

// The decode error's message, or "" when the text decodes.
std::string decode_error(std::string_view text) {
    auto decoded = decode(text);
    return decoded ? "" : decoded.error().message;
}

// Records a test failure if decoding succeeded, yet still returns a reference: a static default
// error, so callers can read its fields without checking first.
const util::TomlDecodeError& error_of(const util::TomlResult<DeclarativeRuleSource>& decoded) {
    static const util::TomlDecodeError none;
    EXPECT_FALSE(decoded.has_value());
    return decoded ? none : decoded.error();
}

// The list of expected keys that ends every unknown-field message for the rule record. It follows
// declaration order, not sorted order.
constexpr const char* kRuleKeys =
    "expected one of `id`, `schema_version`, `rule_version`, `platform`, `category`, `risk`, `default_selected`, "
    "`recommended_selected`, `required_stopped_processes`, `applicability`, `roots`, `matcher`, `execution`, "
    "`verification`";

// Empty input reports the first missing field, and an unknown key is reported before any missing
// one. With both `zzz` and `id` present, `id` sorts first, so its type error wins.
TEST(RuleRecordDecode, RecordOrderDecidesWhichFaultIsReported) {
    EXPECT_EQ(decode_error(""), "missing field `id`");
    EXPECT_EQ(decode_error("aaa = 1\n"), std::string("unknown field `aaa`, ") + kRuleKeys);
    EXPECT_EQ(decode_error("zzz = 1\nid = 3\n"), "invalid type: integer `3`, expected a string");

    RuleFileBuilder rule;
    std::string text = rule.text();
    const auto matcher_at = text.find("\n[matcher]");
    const auto execution_at = text.find("\n[execution]");
    // The default rule text with the matcher and verification blocks cut out. Both are now
    // missing, and matcher, declared first, is the one reported.
    std::string without_matcher_and_verification =
        text.substr(0, matcher_at) + text.substr(execution_at, text.find("\n[verification]") - execution_at);
    EXPECT_EQ(decode_error(without_matcher_and_verification), "missing field `matcher`");

    // Two faults at once: the unknown field is reported, because `Platform` sorts before
    // `schema_version` (upper case comes first in byte order).
    rule.schema_version = "2";
    rule.extra_top = "Platform = \"windows\"\n";
    EXPECT_EQ(decode_error(rule.text()), std::string("unknown field `Platform`, ") + kRuleKeys);
}

// Absent optional keys take their defaults: no recommended_selected, so recommendation() is false,
// and no processes to stop.
TEST(RuleRecordDecode, OptionalKeysAndDefaults) {
    RuleFileBuilder rule;
    auto decoded = decode(rule.text());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().render();
    EXPECT_FALSE(decoded->recommended_selected.has_value());
    EXPECT_FALSE(decoded->recommendation());
    EXPECT_TRUE(decoded->required_stopped_processes.empty());

    // Writing an explicit empty array decodes equal to leaving the key out.
    rule.required_stopped_processes = "[]";
    EXPECT_EQ(decode(rule.text()).value(), *decoded);

    rule.required_stopped_processes = "\"app.exe\"";
    EXPECT_EQ(decode_error(rule.text()), "invalid type: string \"app.exe\", expected a sequence");

    // For a bad element, the key path names only the field, and the span starts at the offending
    // element `3`.
    rule.required_stopped_processes = "[\"a.exe\", 3]";
    const auto mixed = decode(rule.text());
    EXPECT_EQ(error_of(mixed).key_path, std::vector<std::string>{"required_stopped_processes"});
    const std::string text = rule.text();
    EXPECT_EQ(error_of(mixed).span->start, text.find("3]"));
}

TEST(RuleRecordDecode, ScalarFieldsRefuseOtherKinds) {
    struct Case {
        const char* what;
        void (*mutate)(RuleFileBuilder&);
        const char* error;
    };
    // Each case changes one field of a fresh default rule and expects one exact message. A bare
    // TOML date reaches the decoder as a map, so it fails wherever a string is expected. Enum
    // words are case-sensitive camelCase (`highImpact`, `childDirectories`). Appending a line to
    // references puts `template` into the verification table.
    const Case cases[] = {
        {"float version", [](RuleFileBuilder& r) { r.schema_version = "3.0"; },
         "invalid type: floating point `3.0`, expected u32"},
        {"string version", [](RuleFileBuilder& r) { r.schema_version = "\"3\""; },
         "invalid type: string \"3\", expected u32"},
        {"negative version", [](RuleFileBuilder& r) { r.rule_version = "-1"; },
         "invalid value: integer `-1`, expected u32"},
        {"flag as word", [](RuleFileBuilder& r) { r.default_selected = "\"false\""; },
         "invalid type: string \"false\", expected a boolean"},
        {"flag as number", [](RuleFileBuilder& r) { r.default_selected = "0"; },
         "invalid type: integer `0`, expected a boolean"},
        {"risk word", [](RuleFileBuilder& r) { r.risk = "\"high_impact\""; },
         "unknown variant `high_impact`, expected one of `safe`, `recoverable`, `highImpact`"},
        {"bare date", [](RuleFileBuilder& r) { r.verified_at = "2026-09-17"; },
         "invalid type: map, expected a string"},
        {"lifecycle case", [](RuleFileBuilder& r) { r.lifecycle = "Verified"; },
         "unknown variant `Verified`, expected one of `candidate`, `verified`, `stable`, `deprecated`, `disabled`"},
        {"references string", [](RuleFileBuilder& r) { r.references = "\"https://x.example\""; },
         "invalid type: string \"https://x.example\", expected a sequence"},
        {"root kind case", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/x\"\nkind = \"childdirectories\""}; },
         "unknown variant `childdirectories`, expected `static` or `childDirectories`"},
        {"misspelt root key", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/x\"\nsuffix = [\"a\"]"}; },
         "unknown field `suffix`, expected one of `template`, `kind`, `child_names`, `child_prefixes`, "
         "`include_all_children`, `suffixes`, `verified_rebuildable`"},
        {"no template", [](RuleFileBuilder& r) { r.roots = {"verified_rebuildable = true"}; }, "missing field `template`"},
        {"flag string in root", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/x\"\ninclude_all_children = \"true\""}; },
         "invalid type: string \"true\", expected a boolean"},
        {"verification key from roots",
         [](RuleFileBuilder& r) { r.references = "[]\ntemplate = \"x\""; },
         "unknown field `template`, expected one of `lifecycle`, `evidence`, `verified_at`, `verified_platform`, "
         "`references`"},
    };
    // A new builder per case, so no fault carries over into the next case.
    for (const Case& c : cases) {
        RuleFileBuilder rule;
        c.mutate(rule);
        EXPECT_EQ(decode_error(rule.text()), c.error) << c.what;
    }
}

// Key paths name the table and the field but never an array index: a fault in the third root gives
// ["roots", "suffixes"].
TEST(RuleRecordDecode, KeyPathsNameTheFieldWithoutArrayPositions) {
    RuleFileBuilder rule;
    rule.verified_at = "2026-09-17";
    const auto bad_date = decode(rule.text());
    EXPECT_EQ(error_of(bad_date).key_path, (std::vector<std::string>{"verification", "verified_at"}));

    rule = RuleFileBuilder{};
    rule.roots = {"template = \"${home}/a\"", "template = \"${home}/b\"", "template = \"${home}/c\"\nsuffixes = 3"};
    const auto third = decode(rule.text());
    EXPECT_EQ(error_of(third).key_path, (std::vector<std::string>{"roots", "suffixes"}));
    const std::string text = rule.text();
    // "suffixes = " is 11 characters long, so the span starts at the value 3, not at the key.
    EXPECT_EQ(error_of(third).span->start, text.find("suffixes = 3") + 11);
    EXPECT_TRUE(error_of(third).text.has_value());
}

// A block written in a shape its field does not accept fails with a type error that names the
// expected shape.
TEST(RuleRecordDecode, BlockKindsMustFit) {
    RuleFileBuilder rule;
    // roots is given as one inline table instead of an array of them.
    rule.extra_top = "roots = { template = \"${home}/x\" }\n";
    rule.roots.clear();
    EXPECT_EQ(decode_error(rule.text()), "invalid type: map, expected a sequence");

    rule = RuleFileBuilder{};
    // applicability is moved from an array of tables to a single table.
    rule.applicability.clear();
    rule.extra_top = "[applicability]\nkind = \"anyRootExists\"\n";
    EXPECT_EQ(decode_error(rule.text()), "invalid type: map, expected a sequence");

    std::string text = RuleFileBuilder{}.text();
    // The `[matcher]` block is cut out and `matcher` reappears as a bare string at the top, so
    // only its shape is wrong.
    const auto matcher_at = text.find("[matcher]\nkind = \"all\"\n");
    text.erase(matcher_at, std::string("[matcher]\nkind = \"all\"\n").size());
    EXPECT_EQ(decode_error("matcher = \"all\"\n" + text),
              "invalid type: string \"all\", expected internally tagged enum DeclarativeMatcherSource");

    text = RuleFileBuilder{}.text();
    const std::string verification_block = text.substr(text.find("[verification]"));
    text.erase(text.find("[verification]"));
    // A date in place of the verification table reaches the decoder as a map but is rejected as
    // not being the verification struct. An array of verification tables fails with the single-key
    // message instead.
    EXPECT_EQ(decode_error("verification = 2026-09-17\n" + text), "invalid type: map, expected struct "
                                                                    "DeclarativeVerificationSource");
    EXPECT_EQ(decode_error(text + "[[verification]]\nlifecycle = \"verified\"\nevidence = \"x\"\n"),
              "invalid value: map, expected map with a single key");
}

// Decodes `key = <value>` as a tagged block of the given decoder.
template <typename Decode>
auto decode_block(std::string_view value_text, Decode decode_value) {
    // Wraps the value as the only key of a one-line document so any block decoder can be fed a
    // bare value; table[0] is that value.
    auto document = util::parse_toml_document("v = " + std::string(value_text) + "\n");
    EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().render());
    return decode_value(document->root.table[0].value);
}

std::string execution_error(std::string_view value) {
    auto decoded = decode_block(value, deserialize_execution_source);
    return decoded ? "" : decoded.error().message;
}

// Execution blocks accept either a table with `kind` plus fields, or a positional array holding
// the tag followed by the fields in order. Both forms decode equal.
TEST(TaggedBlocks, ExecutionBlockForms) {
    auto table = decode_block("{ kind = \"deleteWholeRoot\", requires_app_close = true }", deserialize_execution_source);
    auto array = decode_block("[\"deleteWholeRoot\", true]", deserialize_execution_source);
    ASSERT_TRUE(table.has_value() && array.has_value());
    EXPECT_EQ(*table, *array);
    EXPECT_EQ(table->kind, ExecutionKind::DeleteWholeRoot);

    EXPECT_EQ(execution_error("{ kind = \"deleteWholeRoot\", requires_app_close = false }"), "");
    // requires_app_close is required and must be a boolean. Its snake_case spelling is the only
    // one accepted, and unknown-key messages list only that field.
    EXPECT_EQ(execution_error("{ kind = \"deleteWholeRoot\" }"), "missing field `requires_app_close`");
    EXPECT_EQ(execution_error("{ kind = \"deleteWholeRoot\", requires_app_close = 1 }"),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(execution_error("{ kind = \"deleteWholeRoot\", requires_app_close = true, x = 1 }"),
              "unknown field `x`, expected `requires_app_close`");
    EXPECT_EQ(execution_error("{ kind = \"deleteWholeRoot\", requiresAppClose = true }"),
              "unknown field `requiresAppClose`, expected `requires_app_close`");
    // The tag is case-sensitive and must be a string. A misspelt `Kind` key is not seen as the
    // tag, so the tag is reported missing.
    EXPECT_EQ(execution_error("{ kind = \"DeleteWholeRoot\", requires_app_close = true }"),
              "unknown variant `DeleteWholeRoot`, expected `deleteMatchingContents` or `deleteWholeRoot`");
    EXPECT_EQ(execution_error("{ kind = 0, requires_app_close = true }"),
              "invalid type: integer `0`, expected variant identifier");
    EXPECT_EQ(execution_error("{ Kind = \"deleteWholeRoot\", requires_app_close = true }"), "missing field `kind`");
    // In the positional form, lengths count only the elements after the tag: one is needed, and
    // zero or two are refused.
    EXPECT_EQ(execution_error("[]"), "missing field `kind`");
    EXPECT_EQ(execution_error("[\"deleteWholeRoot\"]"),
              "invalid length 0, expected struct variant DeclarativeExecutionSource::DeleteWholeRoot with 1 element");
    EXPECT_EQ(execution_error("[\"deleteWholeRoot\", true, false]"), "invalid length 2, expected 1 element in sequence");
    // A bare string is not accepted as a tag on its own, while a date reaches the decoder as a map
    // that has no `kind`.
    EXPECT_EQ(execution_error("\"deleteWholeRoot\""),
              "invalid type: string \"deleteWholeRoot\", expected internally tagged enum DeclarativeExecutionSource");
    EXPECT_EQ(execution_error("2026-09-17"), "missing field `kind`");
}

// In "v = { kind = 7", the `7` sits at offset 13. So a tag fault points at the tag's value, and
// its key path is just `kind`.
TEST(TaggedBlocks, TagFaultsPointAtTheKindValue) {
    auto document = util::parse_toml_document("v = { kind = 7, requires_app_close = true }\n");
    auto decoded = deserialize_execution_source(document->root.table[0].value);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().span->start, 13u);
    EXPECT_EQ(decoded.error().key_path, std::vector<std::string>{"kind"});
}

std::string matcher_error(std::string_view value) {
    auto decoded = decode_block(value, deserialize_matcher_source);
    return decoded ? "" : decoded.error().message;
}

std::string condition_error(std::string_view value) {
    auto decoded = decode_block(value, deserialize_applicability_source);
    return decoded ? "" : decoded.error().message;
}

// Variants without fields, such as `all`, ignore extra keys even when they have the wrong type.
// Variants with fields refuse any key they don't take.
TEST(TaggedBlocks, MatcherCases) {
    EXPECT_EQ(matcher_error("{ kind = \"all\", values = [\"x\"], days = \"y\" }"), "");
    EXPECT_EQ(matcher_error("{ kind = \"nameEquals\", values = [\"x\"], days = 1 }"),
              "unknown field `days`, expected `values`");
    EXPECT_EQ(matcher_error("{ kind = \"NameEquals\", values = [] }"),
              "unknown variant `NameEquals`, expected one of `all`, `nameEquals`, `nameGlob`, `extensionIn`, "
              "`pathSegmentIn`, `olderThan`, `largerThan`, `smallerThan`, `maxDepth`, `allOf`, `anyOf`, `not`");
    // Tags are not trimmed: a trailing space makes an unknown variant.
    EXPECT_EQ(matcher_error("{ kind = \"all \" }").substr(0, 23), "unknown variant `all `,");
    EXPECT_EQ(matcher_error("{ kind = \"nameEquals\", values = \"x\" }"),
              "invalid type: string \"x\", expected a sequence");
    // Counts are unsigned, so negatives and floats fail. Zero days and an empty allOf list are
    // accepted.
    EXPECT_EQ(matcher_error("{ kind = \"olderThan\", days = -1 }"), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(matcher_error("{ kind = \"olderThan\", days = 1.5 }"), "invalid type: floating point `1.5`, expected u64");
    EXPECT_EQ(matcher_error("{ kind = \"maxDepth\", depth = \"1\" }"), "invalid type: string \"1\", expected usize");
    EXPECT_EQ(matcher_error("{ kind = \"olderThan\", days = 0 }"), "");
    EXPECT_EQ(matcher_error("{ kind = \"allOf\", items = [] }"), "");
    EXPECT_EQ(matcher_error("{ kind = \"not\" }"), "missing field `item`");
    EXPECT_EQ(matcher_error("{ kind = 0 }"), "invalid type: integer `0`, expected variant identifier");
    EXPECT_EQ(matcher_error("2026-09-17"), "missing field `kind`");
    EXPECT_EQ(matcher_error("[\"nameEquals\"]"),
              "invalid length 0, expected struct variant DeclarativeMatcherSource::NameEquals with 1 element");
    // Positional `all` must have nothing after the tag.
    EXPECT_EQ(matcher_error("[\"all\", 1]"), "invalid length 1, expected 0 elements in sequence");
    EXPECT_EQ(matcher_error("[\"all\"]"), "");

    // The positional olderThan form takes days as its one element and equals the table form.
    auto array_form = decode_block("[\"olderThan\", 7]", deserialize_matcher_source);
    auto table_form = decode_block("{ kind = \"olderThan\", days = 7 }", deserialize_matcher_source);
    ASSERT_TRUE(array_form.has_value() && table_form.has_value());
    EXPECT_EQ(*array_form, *table_form);
    EXPECT_EQ(array_form->days, 7u);
}

// A fault deep inside `items` loses its span and key path; only the message comes through.
TEST(TaggedBlocks, NestedFaultsCarryNoPositionInsideTheBlock) {
    auto nested = decode_block("{ kind = \"allOf\", items = [{ kind = \"all\" }, { kind = \"sometimes\" }] }",
                               deserialize_matcher_source);
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error().message.substr(0, 29), "unknown variant `sometimes`, ");
    EXPECT_FALSE(nested.error().span.has_value());
    EXPECT_TRUE(nested.error().key_path.empty());

    // Through the rule record the fault takes the position of the `matcher` value.
    RuleFileBuilder rule;
    // The same kind of inner fault, reached through a whole rule, takes the key path and starting
    // offset of the `[matcher]` header.
    rule.matcher = "kind = \"anyOf\"\nitems = [{ kind = \"nope\" }]";
    const std::string text = rule.text();
    auto decoded = decode(text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().key_path, std::vector<std::string>{"matcher"});
    EXPECT_EQ(decoded.error().span->start, text.find("[matcher]"));
}

TEST(TaggedBlocks, FieldFaultsComeInKeyOrderAfterNestedBlocks) {
    // `items` sorts before `zzz`: the nested fault wins.
    EXPECT_EQ(matcher_error("{ kind = \"allOf\", zzz = 1, items = [{ kind = \"olderThan\", days = -2 }] }"),
              "invalid value: integer `-2`, expected u64");
    // `aaa` sorts before `items`.
    EXPECT_EQ(matcher_error("{ kind = \"allOf\", aaa = 1, items = [{ kind = \"olderThan\", days = -2 }] }"),
              "unknown field `aaa`, expected `items`");
    // The tag is resolved before any field, wherever it sorts.
    EXPECT_EQ(matcher_error("{ items = 3, kind = \"bad\" }").substr(0, 23), "unknown variant `bad`, ");
}

// anyRootExists ignores a wrong-typed template, just as `all` ignores its fields. systemVersion
// needs no fields, applicationVersion requires identifier, and pathExists accepts only template.
TEST(TaggedBlocks, ApplicabilityCases) {
    EXPECT_EQ(condition_error("{ kind = \"anyRootExists\", template = 3 }"), "");
    EXPECT_EQ(condition_error("{ kind = \"pathExists\", template = \"${home}/x\", names = [] }"),
              "unknown field `names`, expected `template`");
    EXPECT_EQ(condition_error("{ kind = \"systemVersion\" }"), "");
    EXPECT_EQ(condition_error("{ kind = \"applicationVersion\", minimum = \"1\" }"), "missing field `identifier`");
    EXPECT_EQ(condition_error("{ kind = \"executableAvailable\", names = \"uv.exe\" }"),
              "invalid type: string \"uv.exe\", expected a sequence");
    EXPECT_EQ(condition_error("{ kind = \"AnyOf\", items = [] }").substr(0, 23), "unknown variant `AnyOf`");
    EXPECT_EQ(condition_error("{ kind = \"not\" }"), "missing field `item`");
    EXPECT_EQ(condition_error("{ kind = \"pathExists\", template = 2026-09-17 }"), "invalid type: map, expected a string");
    EXPECT_EQ(condition_error("3"),
              "invalid type: integer `3`, expected internally tagged enum DeclarativeApplicabilitySource");
    // Positional applicationVersion needs three elements after the tag. With all three, the first
    // fills identifier and the last fills maximum_exclusive.
    EXPECT_EQ(condition_error("[\"applicationVersion\", \"App\", \"1.0\"]"),
              "invalid length 2, expected struct variant DeclarativeApplicabilitySource::ApplicationVersion with 3 "
              "elements");
    auto version = decode_block("[\"applicationVersion\", \"App\", \"1.0\", \"2.0\"]", deserialize_applicability_source);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->identifier, "App");
    EXPECT_EQ(version->maximum_exclusive, std::optional<std::string>("2.0"));
}

// One nested condition and one nested matcher, written three ways.
TEST(TaggedBlocks, InlineHeadersAndArraysOfTablesDecodeAlike) {
    // Inline tables and arrays nested inside one another, one line per top-level key.
    const std::string inline_form = R"(
applicability = [{ kind = "not", item = { kind = "allOf", items = [{ kind = "anyOf", items = [{ kind = "executableAvailable", names = ["uv.exe"] }, { kind = "anyRootExists" }] }] } }]
roots = [{ template = "${local_app_data}/App/Cache", verified_rebuildable = true }, ["${local_app_data}/App/Other"]]
matcher = { kind = "allOf", items = [{ kind = "olderThan", days = 7 }, { kind = "not", item = { kind = "extensionIn", values = ["db"] } }] }
execution = { kind = "deleteMatchingContents", requires_app_close = false }
verification = { lifecycle = "verified", evidence = "e", verified_at = "2026-09-17", verified_platform = "windows" }
)";
    // The same values written as table headers and arrays of tables, with a longer dotted header
    // for each level of nesting.
    const std::string header_form = R"(
[[applicability]]
kind = "not"
[applicability.item]
kind = "allOf"
[[applicability.item.items]]
kind = "anyOf"
[[applicability.item.items.items]]
kind = "executableAvailable"
names = ["uv.exe"]
[[applicability.item.items.items]]
kind = "anyRootExists"

[[roots]]
template = "${local_app_data}/App/Cache"
verified_rebuildable = true
[[roots]]
template = "${local_app_data}/App/Other"

[matcher]
kind = "allOf"
[[matcher.items]]
kind = "olderThan"
days = 7
[[matcher.items]]
kind = "not"
[matcher.items.item]
kind = "extensionIn"
values = ["db"]

[execution]
kind = "deleteMatchingContents"
requires_app_close = false

[verification]
lifecycle = "verified"
evidence = "e"
verified_at = "2026-09-17"
verified_platform = "windows"
)";
    // Mixes dotted keys and positional arrays, and writes lifecycle as a one-key table. It also
    // includes an explicit `kind = "static"` and an empty references list, both equal to their
    // defaults.
    const std::string mixed_form = R"(
[[applicability]]
kind = "not"
item.kind = "allOf"
item.items = [{ kind = "anyOf", items = [["executableAvailable", ["uv.exe"]], ["anyRootExists"]] }]

[[roots]]
template = "${local_app_data}/App/Cache"
verified_rebuildable = true
[[roots]]
template = "${local_app_data}/App/Other"
kind = "static"

[matcher]
kind = "allOf"
items = [["olderThan", 7], ["not", ["extensionIn", ["db"]]]]

[execution]
kind = "deleteMatchingContents"
requires_app_close = false

[verification]
lifecycle = { verified = {} }
evidence = "e"
verified_at = "2026-09-17"
verified_platform = "windows"
references = []
)";
    // Scalar keys shared by all three forms. They are placed before any header so they stay keys
    // of the root table.
    const std::string scalars = R"(id = "app.x"
schema_version = 3
rule_version = 1
platform = "windows"
category = "application"
risk = "safe"
default_selected = false
)";
    auto a = decode(scalars + inline_form);
    auto b = decode(scalars + header_form);
    auto c = decode(scalars + mixed_form);
    ASSERT_TRUE(a.has_value()) << a.error().render();
    ASSERT_TRUE(b.has_value()) << b.error().render();
    ASSERT_TRUE(c.has_value()) << c.error().render();
    // All three spellings must decode equal.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(*a, *c);
    ASSERT_EQ(a->applicability.size(), 1u);
    const auto& top = a->applicability[0];
    EXPECT_EQ(top.kind, ApplicabilityKind::Not);
    ASSERT_TRUE(top.item);
    EXPECT_EQ(top.item->kind, ApplicabilityKind::AllOf);
    ASSERT_EQ(top.item->items.size(), 1u);
    EXPECT_EQ(top.item->items[0].kind, ApplicabilityKind::AnyOf);
    EXPECT_EQ(top.item->items[0].items[0].names, std::vector<std::string>{"uv.exe"});
    EXPECT_EQ(a->matcher.items[1].item->values, std::vector<std::string>{"db"});
    // A root given only its template equals a default DeclarativeRootSource holding that template.
    DeclarativeRootSource other;
    other.template_text = "${local_app_data}/App/Other";
    EXPECT_EQ(a->roots[1], other);

    // clone_applicability makes a deep copy: changing a name four levels down in the copy leaves
    // the original unchanged, so the two compare unequal.
    auto copy = clone_applicability(top);
    EXPECT_EQ(copy, top);
    copy.item->items[0].items[0].names[0] = "other.exe";
    EXPECT_FALSE(copy == top);
}

// A positional root with just the template equals the table form and defaults to a static root
// that is not verified-rebuildable.
TEST(TaggedBlocks, PositionalRootsAndVerification) {
    auto positional = decode_block("[\"${home}/.cache/blender\"]", deserialize_root_source);
    auto table = decode_block("{ template = \"${home}/.cache/blender\" }", deserialize_root_source);
    ASSERT_TRUE(positional.has_value() && table.has_value());
    EXPECT_EQ(*positional, *table);
    EXPECT_EQ(table->kind, DeclarativeRootKind::Static);
    EXPECT_FALSE(table->verified_rebuildable);

    // An empty positional root reports the full seven-element length. Extra trailing elements are
    // tolerated: the seventh sets verified_rebuildable, and the eighth, 99, is ignored.
    auto empty = decode_block("[]", deserialize_root_source);
    EXPECT_EQ(empty.error().message, "invalid length 0, expected struct DeclarativeRootSource with 7 elements");
    auto extra = decode_block("[\"${home}/x\", \"static\", [], [], false, [], true, 99]", deserialize_root_source);
    ASSERT_TRUE(extra.has_value());
    EXPECT_TRUE(extra->verified_rebuildable);

    // Positional verification needs five elements, so three are refused.
    auto short_verification = decode_block("[\"verified\", \"e\", \"2026-09-17\"]", deserialize_verification_source);
    EXPECT_EQ(short_verification.error().message,
              "invalid length 3, expected struct DeclarativeVerificationSource with 5 elements");
    // evidence may be empty, and references default to empty. When evidence is missing it is the
    // field reported, even though verified_at is missing too.
    auto verification = decode_block("{ lifecycle = \"disabled\", evidence = \"\", verified_at = \"x\", "
                                     "verified_platform = \"macos\" }",
                                     deserialize_verification_source);
    ASSERT_TRUE(verification.has_value());
    EXPECT_EQ(verification->lifecycle, SourceLifecycle::Disabled);
    EXPECT_TRUE(verification->references.empty());
    auto missing = decode_block("{ lifecycle = \"verified\", verified_platform = \"macos\" }",
                                deserialize_verification_source);
    EXPECT_EQ(missing.error().message, "missing field `evidence`");
}

TEST(TaggedBlocks, DeepTreesDecodeAndReleaseWithoutRecursion) {
    // 250 inline levels of `not`: within the reader's limits, far beyond validation's.
    std::string value;
    // Sixty positional `not` levels wrapped around `all`; walking the item pointers must count 60
    // nested nodes.
    for (int i = 0; i < 60; ++i) value += "[\"not\", ";
    value += "[\"all\"]";
    for (int i = 0; i < 60; ++i) value += "]";
    auto decoded = decode_block(value, deserialize_matcher_source);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    std::size_t depth = 0;
    for (const DeclarativeMatcherSource* node = &*decoded; node->item; node = node->item.get()) ++depth;
    EXPECT_EQ(depth, 60u);

    // A chain of 200,001 `not` nodes, built with a loop. clone_applicability, operator== and the
    // destructors of both trees all have to handle that depth, which a recursive walk would risk
    // overflowing the stack on.
    DeclarativeApplicabilitySource chain(ApplicabilityKind::Not);
    DeclarativeApplicabilitySource* cursor = &chain;
    for (int i = 0; i < 200000; ++i) {
        cursor->item = std::make_unique<DeclarativeApplicabilitySource>(ApplicabilityKind::Not);
        cursor = cursor->item.get();
    }
    const auto copy = clone_applicability(chain);
    EXPECT_EQ(copy, chain);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
