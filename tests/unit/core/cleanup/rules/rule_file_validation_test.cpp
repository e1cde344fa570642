/*
 * Tests the declarative rule-file parser end to end. Each case renders TOML text with
 * RuleFileBuilder, makes one targeted change, and compares the single error string from
 * parse_declarative_rule_files, which is empty when the file is accepted. validate_at and validate
 * wrap one file in a one-entry table. The string helpers build repeated list items, many roots,
 * nested `not` tables and reference arrays at chosen sizes, so each limit is tested at its bound
 * and one past it. The tests cover field rules, path shape, verification dates, root expansion
 * values, applicability probes, the Downloads policy, the whole-root check called directly,
 * decoder messages with their TOML positions, multi-file tables, and which check wins when a file
 * has two faults.
 */
#include "core/cleanup/rules/rule_file_validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/cleanup/rules/root_template.hpp"
#include "base/toml_value.hpp"
#include "unit/core/cleanup/rules/rule_file_builder.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

using fixtures::RuleFileBuilder;

// Runs the full parser on a single file at the given path, so path-shape checks take part as well
// as content checks.
std::string validate_at(const std::string& path, const std::string& text) {
    // A one-element array is the smallest table the parser accepts; multi-file behaviour is tested
    // separately in TableLevelChecks.
    const DeclarativeRuleFileEntry entries[] = {{path, text}};
    auto parsed = parse_declarative_rule_files(entries);
    // An empty string stands for success, so every case table can use "" as its expected value for
    // an accepted rule.
    return parsed ? "" : parsed.error();
}

// The path is derived from the builder's own platform, category and id, so the file always sits
// where its content says it should.
std::string validate(const RuleFileBuilder& rule) { return validate_at(rule.path(), rule.text()); }

// Joins count copies of body with separator, replacing only the first '#' in each copy with its
// zero-based index. For example, repeated("\"p#.exe\"", 3) gives "\"p0.exe\", \"p1.exe\",
// \"p2.exe\"". The numbering keeps items distinct, so limit tests are not stopped earlier by
// duplicate checks.
std::string repeated(const std::string& body, std::size_t count, const std::string& separator = ", ") {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += separator;
        std::string item = body;
        const auto at = item.find('#');
        // Only the first '#' is replaced; a body without '#' is copied unchanged, as the `{ kind =
        // "all" }` items are.
        if (at != std::string::npos) item.replace(at, 1, std::to_string(i));
        out += item;
    }
    return out;
}

// Produces count root bodies whose directories differ by index, so no two collide under the
// duplicate-root check. Each ends in /Cache, which passes the broad-matcher rule for the default
// `all` matcher.
std::vector<std::string> many_roots(std::size_t count) {
    std::vector<std::string> roots;
    for (std::size_t i = 0; i < count; ++i) roots.push_back("template = \"${local_app_data}/App" + std::to_string(i) + "/Cache\"");
    return roots;
}

// Wraps leaf in count inline `not` tables. For example, count 2 gives "{ kind = \"not\", item = {
// kind = \"not\", item = LEAF } }". Callers prefix one more `not` at table level, so count 8
// yields nine `not` levels above the leaf.
std::string nested_nots(const char* leaf, std::size_t count) {
    std::string out;
    // Opening and closing parts are written in two loops so the braces balance for any count,
    // including zero, which returns the leaf alone.
    for (std::size_t i = 0; i < count; ++i) out += "{ kind = \"not\", item = ";
    out += leaf;
    for (std::size_t i = 0; i < count; ++i) out += " }";
    return out;
}

// Builds a TOML array of count distinct https strings numbered from 0, used to test the
// reference-count limit at 8 and 9.
std::string references(std::size_t count) { return "[" + repeated("\"https://example.com/#\"", count) + "]"; }

// Turns the default builder into the one Downloads rule that DownloadsPolicy expects to accept. It
// sets that rule's specific id, the system category, recoverable risk and a single
// ${home}/Downloads root.
void downloads_rule(RuleFileBuilder& r) {
    r.id = "system.stale-partial-downloads";
    r.category = "system";
    r.risk = "\"recoverable\"";
    r.roots = {"template = \"${home}/Downloads\""};
    // The three top-level items, olderThan 7 days, the listed partial-download extensions and
    // maxDepth 3, are the exact bounds that DownloadsPolicy varies one at a time.
    r.matcher = "kind = \"allOf\"\nitems = [{ kind = \"olderThan\", days = 7 }, { kind = \"extensionIn\", values = "
                "[\"crdownload\", \"download\", \"partial\", \"part\"] }, { kind = \"maxDepth\", depth = 3 }]";
}

// Replaces all roots with one body and switches execution to whole-root deletion. It keeps
// requires_app_close false, so the app-close consistency check is not triggered unless a case also
// adds process names.
void whole_root(RuleFileBuilder& r, const char* root_body) {
    r.roots = {root_body};
    r.execution = "kind = \"deleteWholeRoot\"\nrequires_app_close = false";
}

// One table-driven case: a label printed on failure, a change applied to a fresh default builder,
// and the exact error text expected.
struct Case {
    const char* name;
    std::function<void(RuleFileBuilder&)> mutate;
    std::string expected;  // empty: the rule is accepted
};

// Prefix of messages raised once the ID and path are accepted; these name the rule by ID rather
// than by file path.
const std::string kRule = "declarative rule app.x";
// The same prefix capitalised, as used by the root-expansion messages about static and
// child-directory roots.
const std::string kRuleCapital = "Declarative rule app.x";

// Starts from the default builder, which the first case shows is valid, and makes one change per
// case. Where a case changes two fields, the expectation shows which check runs first.
TEST(RuleFileValidation, OneFaultPerFile) {
    // Bounds are tested in pairs: ID length 128 and 129, evidence 256 and 257, references 8 and 9,
    // roots 32 and 33, probes 64 and 65. Early faults such as schema version, rule version and ID
    // name the file path. "schema version before id" shows schema is checked before the ID.
    // "unsafe default" shows risk is checked before the recommendation flag. An absent
    // recommended_selected is not treated as false.
    const Case cases[] = {
        {"valid", [](RuleFileBuilder&) {}, ""},
        {"schema version before id", [](RuleFileBuilder& r) { r.schema_version = "2"; r.id = "App.x"; },
         "declarative rule windows/application/App.x.toml must use schema version 3"},
        {"rule version", [](RuleFileBuilder& r) { r.rule_version = "0"; },
         "declarative rule windows/application/app.x.toml must have a positive version"},
        {"id 128 bytes", [](RuleFileBuilder& r) { r.id = std::string(128, 'a'); }, ""},
        {"id 129 bytes", [](RuleFileBuilder& r) { r.id = std::string(129, 'a'); },
         "declarative rule windows/application/" + std::string(129, 'a') + ".toml has an invalid ID"},
        {"empty id", [](RuleFileBuilder& r) { r.id = ""; }, "declarative rule windows/application/.toml has an invalid ID"},
        {"upper-case id", [](RuleFileBuilder& r) { r.id = "app.X"; },
         "declarative rule windows/application/app.X.toml has an invalid ID"},
        {"space in id", [](RuleFileBuilder& r) { r.id = "app x"; },
         "declarative rule windows/application/app x.toml has an invalid ID"},
        {"unsafe default", [](RuleFileBuilder& r) { r.default_selected = "true"; r.risk = "\"recoverable\""; r.recommended_selected = "false"; },
         kRule + " has an unsafe default risk"},
        {"default not recommended", [](RuleFileBuilder& r) { r.default_selected = "true"; r.recommended_selected = "false"; },
         kRule + " cannot disable the interactive recommendation for an automatic rule"},
        {"default, recommendation absent", [](RuleFileBuilder& r) { r.default_selected = "true"; }, ""},
        {"recommended recoverable without rebuildable roots",
         [](RuleFileBuilder& r) { r.risk = "\"recoverable\""; r.recommended_selected = "true"; },
         kRule + " must verify every rebuildable root before recommending recoverable cleanup"},
        {"recommended safe without rebuildable roots", [](RuleFileBuilder& r) { r.recommended_selected = "true"; }, ""},
        {"candidate", [](RuleFileBuilder& r) { r.lifecycle = "candidate"; },
         kRule + " has a lifecycle that is not allowed in production"},
        {"disabled", [](RuleFileBuilder& r) { r.lifecycle = "disabled"; },
         kRule + " has a lifecycle that is not allowed in production"},
        {"deprecated", [](RuleFileBuilder& r) { r.lifecycle = "deprecated"; }, ""},
        {"verified elsewhere", [](RuleFileBuilder& r) { r.verified_platform = "linux"; },
         kRule + " has a mismatched verification platform"},
        {"blank evidence", [](RuleFileBuilder& r) { r.evidence = "   "; },
         "verification evidence is empty or exceeds 256 bytes"},
        {"evidence 256", [](RuleFileBuilder& r) { r.evidence = "  " + std::string(256, 'e') + " "; }, ""},
        {"evidence 257", [](RuleFileBuilder& r) { r.evidence = std::string(257, 'e'); },
         "verification evidence is empty or exceeds 256 bytes"},
        {"8 references", [](RuleFileBuilder& r) { r.references = references(8); }, ""},
        {"no references", [](RuleFileBuilder& r) { r.references = ""; }, ""},
        {"9 references", [](RuleFileBuilder& r) { r.references = references(9); },
         kRule + " exceeds the verification reference limit"},
        {"bare prefix reference", [](RuleFileBuilder& r) { r.references = "[\"https://\"]"; }, ""},
        {"capital scheme", [](RuleFileBuilder& r) { r.references = "[\"HTTPS://example.com\"]"; },
         kRule + " contains an invalid verification reference"},
        {"other scheme", [](RuleFileBuilder& r) { r.references = "[\"http://example.com\"]"; },
         kRule + " contains an invalid verification reference"},
        {"1025-byte reference", [](RuleFileBuilder& r) { r.references = "[\"https://" + std::string(1017, 'a') + "\"]"; },
         kRule + " contains an invalid verification reference"},
        {"1024-byte reference", [](RuleFileBuilder& r) { r.references = "[\"https://" + std::string(1016, 'a') + "\"]"; }, ""},
        {"space in reference", [](RuleFileBuilder& r) { r.references = "[\"https://a b\"]"; },
         kRule + " contains an invalid verification reference"},
        {"duplicate reference", [](RuleFileBuilder& r) { r.references = "[\"https://a.example\", \"https://A.example\"]"; },
         kRule + " contains an invalid verification reference"},
        {"33 roots", [](RuleFileBuilder& r) { r.roots = many_roots(33); }, kRule + " must have 1-32 roots"},
        {"32 roots", [](RuleFileBuilder& r) { r.roots = many_roots(32); }, ""},
        {"no roots", [](RuleFileBuilder& r) { r.roots.clear(); r.extra_top = "roots = []\n"; },
         kRule + " must have 1-32 roots"},
        {"65 conditions", [](RuleFileBuilder& r) { r.applicability.assign(65, "kind = \"anyRootExists\""); },
         kRule + " must have 1-64 applicability probes"},
        {"64 conditions", [](RuleFileBuilder& r) { r.applicability.assign(64, "kind = \"anyRootExists\""); }, ""},
        {"no conditions", [](RuleFileBuilder& r) { r.applicability.clear(); r.extra_top = "applicability = []\n"; },
         kRule + " must have 1-64 applicability probes"},
        {"macos root on local_app_data", [](RuleFileBuilder& r) { r.platform = "macos"; r.roots = {"template = \"${local_app_data}/x\""}; },
         kRule + " uses path variable ${local_app_data}, which is not available on macos"},
        {"linux root on system_root", [](RuleFileBuilder& r) { r.platform = "linux"; r.roots = {"template = \"${system_root}/x\""}; },
         kRule + " uses path variable ${system_root}, which is not available on linux"},
        {"macos root on system_root",
         [](RuleFileBuilder& r) { r.platform = "macos"; r.roots = {"template = \"${system_root}/x\""}; r.matcher = "kind = \"olderThan\"\ndays = 1"; }, ""},
        {"root template fault", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/a//b\""}; },
         "root templates may contain only one leading variable: ${home}/a//b"},
        {"duplicate root", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/.cache/a\"", "template = \"${home}/.Cache/A\""}; },
         kRule + " contains a duplicate root"},
        {"static root with suffixes", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/.cache/a\"\nsuffixes = [\"x\"]"}; },
         kRuleCapital + " gives expansion fields to a static root"},
        {"all children and names",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${local_app_data}/A\"\nkind = \"childDirectories\"\ninclude_all_children = true\nchild_names = [\"x\"]\nsuffixes = [\"Cache\"]"}; },
         kRuleCapital + " combines all-child expansion with redundant filters"},
        {"all children without suffix",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${local_app_data}/A\"\nkind = \"childDirectories\"\ninclude_all_children = true"}; },
         kRuleCapital + " has an incomplete child-directory root"},
        {"suffix without names",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${local_app_data}/A\"\nkind = \"childDirectories\"\nsuffixes = [\"Cache\"]"}; },
         kRuleCapital + " has an incomplete child-directory root"},
        {"64 suffixes",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${local_app_data}/A\"\nkind = \"childDirectories\"\ninclude_all_children = true\nsuffixes = [" + repeated("\"Cache#\"", 64) + "]"}; }, ""},
        {"65 suffixes",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${local_app_data}/A\"\nkind = \"childDirectories\"\ninclude_all_children = true\nsuffixes = [" + repeated("\"Cache#\"", 65) + "]"}; },
         kRuleCapital + " exceeds root expansion limits"},
        {"65 names",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${local_app_data}/A\"\nkind = \"childDirectories\"\nchild_names = [" + repeated("\"n#\"", 65) + "]\nsuffixes = [\"Cache\"]"}; },
         kRuleCapital + " exceeds root expansion limits"},
        {"65 prefixes",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${local_app_data}/A\"\nkind = \"childDirectories\"\nchild_prefixes = [" + repeated("\"n#\"", 65) + "]\nsuffixes = [\"Cache\"]"}; },
         kRuleCapital + " exceeds root expansion limits"},
        {"broad matcher outside cache", [](RuleFileBuilder& r) { r.roots = {"template = \"${roaming_app_data}/App/Data\""}; },
         kRule + " uses a broad matcher outside an explicit cache root: ${roaming_app_data}/App/Data"},
        {"explicit cache root", [](RuleFileBuilder& r) { r.roots = {"template = \"${roaming_app_data}/App/Cache\""}; }, ""},
        {"rebuildable application data",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${roaming_app_data}/App/Data\"\nverified_rebuildable = true"}; }, ""},
        {"rebuildable but default",
         [](RuleFileBuilder& r) { r.default_selected = "true"; r.roots = {"template = \"${roaming_app_data}/App/Data\"\nverified_rebuildable = true"}; },
         kRule + " uses a broad matcher outside an explicit cache root: ${roaming_app_data}/App/Data"},
        {"rebuildable cookies",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${roaming_app_data}/App/Cookies\"\nverified_rebuildable = true"}; },
         kRule + " uses a broad matcher outside an explicit cache root: ${roaming_app_data}/App/Cookies"},
        {"rebuildable temp", [](RuleFileBuilder& r) { r.roots = {"template = \"${temp}/x\"\nverified_rebuildable = true"}; },
         kRule + " uses a broad matcher outside an explicit cache root: ${temp}/x"},
        {"not broad under temp",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${temp}/x\""}; r.matcher = "kind = \"allOf\"\nitems = [{ kind = \"all\" }, { kind = \"maxDepth\", depth = 1 }]"; }, ""},
        {"child shapes all cache",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${local_app_data}/Google/Chrome/User Data\"\nkind = \"childDirectories\"\ninclude_all_children = true\nsuffixes = [\"Cache\", \"Code Cache\", \"Service Worker/CacheStorage\"]"}; }, ""},
        {"child shape outside cache",
         [](RuleFileBuilder& r) { r.roots = {"template = \"${local_app_data}/Google/Chrome/User Data\"\nkind = \"childDirectories\"\ninclude_all_children = true\nsuffixes = [\"Cache\", \"Local Storage\"]"}; },
         kRule + " uses a broad matcher outside an explicit cache root: ${local_app_data}/Google/Chrome/User Data"},
        {"home", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}\""}; }, kRule + " cannot own the user home directory"},
        {"home git", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/.git\""}; }, kRule + " cannot own repository metadata"},
        {"nested svn", [](RuleFileBuilder& r) { r.roots = {"template = \"${local_app_data}/app/.svn/x\""}; },
         kRule + " cannot own repository metadata"},
        {"documents", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/Documents/x\""}; },
         kRule + " cannot own protected user content"},
        {"ssh", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/.ssh/cache\""}; }, kRule + " cannot own protected user content"},
        {"library mail", [](RuleFileBuilder& r) { r.platform = "macos"; r.roots = {"template = \"${user_library}/Mail\""}; },
         kRule + " cannot own protected Library content"},
        {"downloads, all matcher", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/Downloads\""}; },
         kRule + " cannot use Downloads as a general cleanup root"},
        {"lower-case downloads, broad", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/downloads\""}; },
         kRule + " uses a broad matcher outside an explicit cache root: ${home}/downloads"},
        {"nine nested matchers", [](RuleFileBuilder& r) { r.matcher = "kind = \"not\"\nitem = " + nested_nots("{ kind = \"all\" }", 8); },
         kRule + " has matchers nested too deeply"},
        {"eight nested matchers", [](RuleFileBuilder& r) { r.matcher = "kind = \"not\"\nitem = " + nested_nots("{ kind = \"all\" }", 7); }, ""},
        {"empty allOf", [](RuleFileBuilder& r) { r.matcher = "kind = \"allOf\"\nitems = []"; }, kRule + " has invalid matcher parameters"},
        {"65 allOf items", [](RuleFileBuilder& r) { r.matcher = "kind = \"allOf\"\nitems = [" + repeated("{ kind = \"all\" }", 65) + "]"; },
         kRule + " has invalid matcher parameters"},
        {"64 allOf items", [](RuleFileBuilder& r) { r.matcher = "kind = \"allOf\"\nitems = [" + repeated("{ kind = \"all\" }", 64) + "]"; }, ""},
        {"zero days", [](RuleFileBuilder& r) { r.matcher = "kind = \"olderThan\"\ndays = 0"; }, kRule + " has invalid matcher parameters"},
        {"zero depth", [](RuleFileBuilder& r) { r.matcher = "kind = \"maxDepth\"\ndepth = 0"; }, kRule + " has invalid matcher parameters"},
        {"glob with **", [](RuleFileBuilder& r) { r.matcher = "kind = \"nameGlob\"\nvalues = [\"a**b\"]"; },
         kRule + " name glob does not support `**`"},
        {"** in nameEquals", [](RuleFileBuilder& r) { r.matcher = "kind = \"nameEquals\"\nvalues = [\"a**b\"]"; }, ""},
        {"glob with path", [](RuleFileBuilder& r) { r.matcher = "kind = \"nameGlob\"\nvalues = [\"**/x\"]"; },
         kRule + " name matcher cannot contain a path"},
        {"glob", [](RuleFileBuilder& r) { r.matcher = "kind = \"nameGlob\"\nvalues = [\"thumbcache_*.db\"]"; }, ""},
        {"duplicate extension", [](RuleFileBuilder& r) { r.matcher = "kind = \"extensionIn\"\nvalues = [\"tmp\", \"TMP\"]"; },
         kRule + " contains a duplicate matcher value"},
        {"no matcher values", [](RuleFileBuilder& r) { r.matcher = "kind = \"pathSegmentIn\"\nvalues = []"; },
         kRule + " has an invalid number of matcher values"},
        {"long matcher value", [](RuleFileBuilder& r) { r.matcher = "kind = \"nameEquals\"\nvalues = [\"" + std::string(257, 'v') + "\"]"; },
         "matcher value is empty or exceeds 256 bytes"},
        {"whole root, default", [](RuleFileBuilder& r) { whole_root(r, "template = \"${local_app_data}/x/Cache\"\nverified_rebuildable = true"); r.default_selected = "true"; },
         kRule + " may delete whole roots only for non-default, rebuildable static roots with an all matcher"},
        {"whole root, child directories",
         [](RuleFileBuilder& r) { whole_root(r, "template = \"${local_app_data}/x\"\nkind = \"childDirectories\"\ninclude_all_children = true\nsuffixes = [\"Cache\"]\nverified_rebuildable = true"); },
         kRule + " may delete whole roots only for non-default, rebuildable static roots with an all matcher"},
        {"whole root, not rebuildable", [](RuleFileBuilder& r) { whole_root(r, "template = \"${local_app_data}/x/Cache\""); },
         kRule + " may delete whole roots only for non-default, rebuildable static roots with an all matcher"},
        {"whole root, other matcher",
         [](RuleFileBuilder& r) { whole_root(r, "template = \"${local_app_data}/x\"\nverified_rebuildable = true"); r.matcher = "kind = \"olderThan\"\ndays = 3"; },
         kRule + " may delete whole roots only for non-default, rebuildable static roots with an all matcher"},
        {"whole root allowed", [](RuleFileBuilder& r) { whole_root(r, "template = \"${local_app_data}/x\"\nverified_rebuildable = true"); }, ""},
        {"whole root, error store",
         [](RuleFileBuilder& r) { whole_root(r, "template = \"${program_data}/Microsoft/Windows/WER/ReportQueue\"\nverified_rebuildable = true"); },
         kRule + " may not delete the whole root: ${program_data}/Microsoft/Windows/WER/ReportQueue"},
        {"app close without processes", [](RuleFileBuilder& r) { r.execution = "kind = \"deleteMatchingContents\"\nrequires_app_close = true"; },
         kRule + " has inconsistent app-close behavior and process names"},
        {"processes without app close", [](RuleFileBuilder& r) { r.required_stopped_processes = "[\"app.exe\"]"; },
         kRule + " has inconsistent app-close behavior and process names"},
        {"process with comma",
         [](RuleFileBuilder& r) { r.required_stopped_processes = "[\"a,b.exe\"]"; r.execution = "kind = \"deleteMatchingContents\"\nrequires_app_close = true"; },
         kRule + " process names must be individual executable names"},
        {"process with quote",
         [](RuleFileBuilder& r) { r.required_stopped_processes = "['a\"b.exe']"; r.execution = "kind = \"deleteMatchingContents\"\nrequires_app_close = true"; },
         kRule + " process names must be individual executable names"},
        {"duplicate process",
         [](RuleFileBuilder& r) { r.required_stopped_processes = "[\"App.exe\", \"app.EXE\"]"; r.execution = "kind = \"deleteMatchingContents\"\nrequires_app_close = true"; },
         kRule + " contains a duplicate process name"},
        {"65 processes",
         [](RuleFileBuilder& r) { r.required_stopped_processes = "[" + repeated("\"p#.exe\"", 65) + "]"; r.execution = "kind = \"deleteMatchingContents\"\nrequires_app_close = true"; }, ""},
    };
    // Each iteration builds a new builder, so one case's changes never leak into the next.
    for (const Case& c : cases) {
        RuleFileBuilder rule;
        c.mutate(rule);
        // The case name is streamed into the failure message, because many cases share the same
        // expected text.
        EXPECT_EQ(validate(rule), c.expected) << c.name;
    }
}

// The path must equal platform/category/ID.toml as derived from the file's content. Each listed
// path differs in one way: ID case, extension case, backslash separators, an extra directory, the
// platform or the category.
TEST(RuleFileValidation, PathMustBePlatformCategoryId) {
    const RuleFileBuilder rule;
    // The message ends with the path the content requires, which is the default builder's own
    // path.
    const std::string tail = " -> windows/application/app.x.toml";
    for (const std::string path : {"windows/application/app.X.toml", "windows/application/app.x.TOML",
                                   "windows\\application\\app.x.toml", "windows/application/sub/app.x.toml",
                                   "macos/application/app.x.toml", "windows/browser/app.x.toml"}) {
        // The same valid text is used for every path, so only the path can cause the refusal.
        EXPECT_EQ(validate_at(path, rule.text()), "declarative rules must use platform/category/ID.toml paths: " + path + tail);
    }
}

// Checks is_valid_verification_date directly and through the full parser, and expects both to
// agree on every input. The accepted list includes leap days in years divisible by 4 and by 400.
// The refused list adds a leap day in a century year not divisible by 400, trailing characters,
// out-of-range months and days, single-digit months, other separators and the empty string.
TEST(RuleFileValidation, VerificationDates) {
    for (const char* date : {"2024-02-29", "2020-01-01", "2400-02-29", "9999-12-31"}) {
        EXPECT_TRUE(is_valid_verification_date(date)) << date;
        RuleFileBuilder rule;
        // verified_at is a raw TOML value, so the date is wrapped in quotes. Unquoted, TOML reads
        // it as a date value, which the decoder refuses, as the "bare date" case shows.
        rule.verified_at = std::string("\"") + date + "\"";
        EXPECT_EQ(validate(rule), "") << date;
    }
    // 2000-02-29 is a real Gregorian date but lies before the earliest allowed year.
    for (const char* date : {"2000-02-29", "2000-02-29x", "2100-02-29", "2023-02-29", "2019-12-31", "2024-04-31",
                             "2024-13-01", "2024-00-10", "2024-01-00", "2024-1-01", "2024/01/01", "2024-01-0a", ""}) {
        // The day just before the earliest accepted one is in this list, pinning the lower bound
        // on both sides.
        EXPECT_FALSE(is_valid_verification_date(date)) << date;
        RuleFileBuilder rule;
        rule.verified_at = std::string("\"") + date + "\"";
        // A refused date reaches the validation step, not the decoder, because it is still a TOML
        // string.
        EXPECT_EQ(validate(rule), kRule + " has an invalid verification date") << date;
    }
}

// Each case gives one child_names, child_prefixes or suffixes list a single value. Every other
// list a childDirectories root needs is filled with a harmless default, so only the tested value
// can fail. Suffixes may contain inner `/` or `\` separators; child names may not. Leading,
// trailing or doubled separators, `.` or `..` segments, colons and surrounding spaces are refused.
// The only exception is a trailing space in a child prefix.
TEST(RuleFileValidation, RootExpansionValues) {
    struct ValueCase {
        // The TOML key of the list under test, used both to build the body and to decide which
        // defaults to add.
        const char* list;   // child_names, child_prefixes or suffixes
        // Inserted between double quotes, so TOML escapes apply. The C++ literal "a\\\\b" becomes
        // `a\\b` in TOML and decodes to a\b, which is what the expected message shows.
        std::string value;  // TOML string literal body
        std::string expected;
    };
    const std::string names = "child name";
    const ValueCase cases[] = {
        {"child_names", "a/b", kRuleCapital + " contains an invalid child name: a/b"},
        {"child_names", "a\\\\b", kRuleCapital + " contains an invalid child name: a\\b"},
        {"suffixes", "a/b", ""},
        {"suffixes", "a\\\\b", ""},
        {"suffixes", "/a", kRuleCapital + " contains an invalid root suffix: /a"},
        {"suffixes", "a/", kRuleCapital + " contains an invalid root suffix: a/"},
        {"suffixes", "a//b", kRuleCapital + " contains an invalid root suffix: a//b"},
        {"suffixes", "a/./b", kRuleCapital + " contains an invalid root suffix: a/./b"},
        {"suffixes", "..", kRuleCapital + " contains an invalid root suffix: .."},
        {"suffixes", "C:", kRuleCapital + " contains an invalid root suffix: C:"},
        {"suffixes", "a:b", kRuleCapital + " contains an invalid root suffix: a:b"},
        {"child_prefixes", "Profile ", ""},
        {"child_names", "Profile ", kRuleCapital + " contains an invalid child name: Profile "},
        {"suffixes", "Cache ", kRuleCapital + " contains an invalid root suffix: Cache "},
        {"child_prefixes", " Profile", kRuleCapital + " contains an invalid child prefix:  Profile"},
        {"child_names", std::string(257, 'n'), "child name is empty or exceeds 256 bytes"},
        {"child_names", "   ", "child name is empty or exceeds 256 bytes"},
    };
    // A fresh builder per case, with the default root replaced by the generated child-directory
    // root.
    for (const ValueCase& c : cases) {
        RuleFileBuilder rule;
        // The ${local_app_data}/App/Cache template keeps the default `all` matcher clear of the
        // broad-matcher check.
        std::string body = "template = \"${local_app_data}/App/Cache\"\nkind = \"childDirectories\"\n";
        const std::string list = c.list;
        // Without child names, a root with suffixes is incomplete (see "suffix without names"),
        // which would hide the fault under test.
        if (list != "child_names") body += "child_names = [\"n\"]\n";
        // A child-directory root also needs suffixes, so one is supplied unless suffixes is the
        // list under test.
        if (list != "suffixes") body += "suffixes = [\"Cache\"]\n";
        // When the tested list is child_prefixes, both defaults are present and the prefix is
        // added alongside them.
        body += list + " = [\"" + c.value + "\"]\n";
        rule.roots = {body};
        EXPECT_EQ(validate(rule), c.expected) << c.list << " " << c.value;
    }
    RuleFileBuilder rule;
    rule.roots = {"template = \"${local_app_data}/A\"\nkind = \"childDirectories\"\nchild_names = [\"Default\", \"default\"]\n"
                  "suffixes = [\"Cache\"]"};
    // Names that differ only in letter case count as duplicates; the message names the later
    // spelling as written.
    EXPECT_EQ(validate(rule), kRuleCapital + " contains a duplicate child name: default");
}

// Each case replaces the applicability list with one probe on the given platform. It covers
// duplicate and path-shaped executable names, value counts, version syntax and length, path
// availability per platform, allOf/anyOf item counts and `not` nesting depth.
TEST(RuleFileValidation, ApplicabilityProbes) {
    struct ProbeCase {
        const char* platform;
        std::string condition;
        std::string expected;
    };
    // processRunning values accept a comma and a double quote, though required_stopped_processes
    // refuses both. systemVersion needs at least one bound, and a bound such as "rc2-beta" is
    // accepted.
    const ProbeCase cases[] = {
        {"windows", "kind = \"executableAvailable\"\nnames = [\"uv.exe\", \"UV.EXE\"]", kRule + " contains a duplicate executable name"},
        {"windows", "kind = \"executableAvailable\"\nnames = [\"bin/uv\"]", kRule + " tool probes must use executable names"},
        {"windows", "kind = \"executableAvailable\"\nnames = []", kRule + " has an invalid number of executable name values"},
        {"windows", "kind = \"processRunning\"\nvalues = [\"a,b\", 'a\"b']", ""},
        {"windows", "kind = \"processRunning\"\nvalues = [\"x/a\"]", kRule + " process probes must use process names"},
        {"windows", "kind = \"applicationInstalled\"\nidentifiers = [\"" + std::string(256, 'i') + "\"]", ""},
        {"windows", "kind = \"applicationInstalled\"\nidentifiers = [\"" + std::string(257, 'i') + "\"]",
         "application identifier is empty or exceeds 256 bytes"},
        {"windows", "kind = \"applicationInstalled\"\nidentifiers = [\"   \"]", "application identifier is empty or exceeds 256 bytes"},
        {"windows", "kind = \"applicationInstalled\"\nidentifiers = [\"App \"]", kRule + " has an invalid application identifier"},
        {"windows", "kind = \"fileSystemIn\"\nvalues = [\"nt\\tfs\"]", kRule + " has an invalid probe value"},
        {"windows", "kind = \"systemVersion\"", kRule + " version probe has no range"},
        {"windows", "kind = \"systemVersion\"\nminimum = \"10.15\"\nmaximum_exclusive = \"rc2-beta\"", ""},
        {"windows", "kind = \"systemVersion\"\nminimum = \"beta\"", kRule + " has an invalid version"},
        {"windows", "kind = \"systemVersion\"\nmaximum_exclusive = \"1 0\"", kRule + " has an invalid version"},
        {"windows", "kind = \"applicationVersion\"\nidentifier = \"App\"\nminimum = \"1,0\"", kRule + " has an invalid version"},
        {"windows", "kind = \"systemVersion\"\nminimum = \"" + std::string(257, '1') + "\"", "version is empty or exceeds 256 bytes"},
        {"macos", "kind = \"pathExists\"\ntemplate = \"${user_library}/Caches/x\"", ""},
        {"windows", "kind = \"pathExists\"\ntemplate = \"${user_library}/Caches/x\"",
         kRule + " uses an applicability path unavailable on this platform"},
        {"windows", "kind = \"pathExists\"\ntemplate = '${home}\\x'", "root templates must use `/` separators: ${home}\\x"},
        {"windows", "kind = \"allOf\"\nitems = []", kRule + " has invalid applicability probe parameters"},
        {"windows", "kind = \"anyOf\"\nitems = [" + repeated("{ kind = \"anyRootExists\" }", 65) + "]",
         kRule + " has invalid applicability probe parameters"},
        {"windows", "kind = \"anyOf\"\nitems = [" + repeated("{ kind = \"anyRootExists\" }", 64) + "]", ""},
        {"windows", "kind = \"not\"\nitem = " + nested_nots("{ kind = \"anyRootExists\" }", 8), kRule + " has applicability probes nested too deeply"},
        {"windows", "kind = \"not\"\nitem = " + nested_nots("{ kind = \"anyRootExists\" }", 7), ""},
    };
    for (const ProbeCase& c : cases) {
        RuleFileBuilder rule;
        rule.platform = c.platform;
        // The default root uses ${local_app_data}, which is not available on macos, so macos cases
        // swap in a ${user_library} root to keep the root valid.
        if (rule.platform == "macos") rule.roots = {"template = \"${user_library}/Caches/App\""};
        rule.applicability = {c.condition};
        EXPECT_EQ(validate(rule), c.expected) << c.condition;
    }
}

// Only the named Downloads rule, with recoverable risk, not selected by default, and its exact
// matcher bounds, may use a Downloads root. Each case changes one of those and expects the policy
// refusal.
TEST(RuleFileValidation, DownloadsPolicy) {
    // Most refusals name the Downloads rule's own ID; the "another id" case shows the message
    // follows whatever ID the rule has.
    const std::string refused = "declarative rule system.stale-partial-downloads does not meet the Downloads safety policy";
    // An extension list with a leading dot and capitals still passes, while adding zip fails. An
    // extension filter nested inside an inner allOf does not count toward the policy.
    const Case cases[] = {
        {"the Downloads rule", [](RuleFileBuilder& r) { downloads_rule(r); }, ""},
        {"dotted and capital extensions",
         [](RuleFileBuilder& r) { downloads_rule(r); r.matcher = "kind = \"allOf\"\nitems = [{ kind = \"olderThan\", days = 7 }, { kind = \"extensionIn\", values = [\".part\", \"PARTIAL\"] }, { kind = \"maxDepth\", depth = 3 }]"; }, ""},
        {"another id", [](RuleFileBuilder& r) { downloads_rule(r); r.id = "system.other"; },
         "declarative rule system.other does not meet the Downloads safety policy"},
        {"selected by default", [](RuleFileBuilder& r) { downloads_rule(r); r.default_selected = "true"; r.risk = "\"safe\""; }, refused},
        {"safe risk", [](RuleFileBuilder& r) { downloads_rule(r); r.risk = "\"safe\""; }, refused},
        {"six days",
         [](RuleFileBuilder& r) { downloads_rule(r); r.matcher.replace(r.matcher.find("days = 7"), 8, "days = 6"); }, refused},
        {"depth four",
         [](RuleFileBuilder& r) { downloads_rule(r); r.matcher.replace(r.matcher.find("depth = 3"), 9, "depth = 4"); }, refused},
        {"zip extension",
         [](RuleFileBuilder& r) { downloads_rule(r); r.matcher = "kind = \"allOf\"\nitems = [{ kind = \"olderThan\", days = 7 }, { kind = \"extensionIn\", values = [\"crdownload\", \"zip\"] }, { kind = \"maxDepth\", depth = 3 }]"; },
         refused},
        {"nested condition does not count",
         [](RuleFileBuilder& r) { downloads_rule(r); r.matcher = "kind = \"allOf\"\nitems = [{ kind = \"olderThan\", days = 7 }, { kind = \"allOf\", items = [{ kind = \"extensionIn\", values = [\"part\"] }] }, { kind = \"maxDepth\", depth = 3 }]"; },
         refused},
    };
    // Same pattern as OneFaultPerFile: every case starts from a fresh default builder.
    for (const Case& c : cases) {
        RuleFileBuilder rule;
        c.mutate(rule);
        EXPECT_EQ(validate(rule), c.expected) << c.name;
    }
}

// Builds a DeclarativeRuleSource in memory and calls check_whole_root_deletion alone. Locations
// such as ${home}/Documents/x would otherwise be refused by an earlier root check in the file
// parser; here all four listed roots reach the whole-root refusal, and the message names the
// template as given.
TEST(RuleFileValidation, WholeRootLocationsCheckedDirectly) {
    for (const char* root : {"${local_app_data}", "${temp}/x", "${program_data}/x", "${home}/Documents/x"}) {
        RuleFileBuilder builder;
        // Only the ID, the execution kind and a rebuildable root are set; the message is built
        // from the ID.
        DeclarativeRuleSource rule;
        rule.id = "app.x";
        rule.execution.kind = ExecutionKind::DeleteWholeRoot;
        DeclarativeRootSource entry;
        entry.template_text = root;
        entry.verified_rebuildable = true;
        rule.roots.push_back(entry);
        // Each root is rebuildable and the rule has no default selection, so the refusal comes
        // from the location alone.
        auto checked = check_whole_root_deletion(rule);
        // ASSERT stops this iteration before error() is read on a success value.
        ASSERT_FALSE(checked.has_value()) << root;
        EXPECT_EQ(checked.error(), kRule + " may not delete the whole root: " + root);
    }
}

TEST(RuleFileValidation, DecodeFaultsAreReportedAsInvalidToml) {
    RuleFileBuilder rule;
    // extra_top adds the unknown key after the top-level fields, on a later line than the id.
    rule.extra_top = "zzz = 1\n";
    std::string text = rule.text();
    // Replaces the 12 characters of `id = "app.x"` with an integer id, so the id field has the
    // wrong type.
    text.replace(text.find("id = \"app.x\""), 12, "id = 3");
    const std::string message = validate_at(rule.path(), text);
    const std::string prefix = "declarative rule windows/application/app.x.toml has invalid TOML: ";
    ASSERT_EQ(message.substr(0, prefix.size()), prefix) << message;
    EXPECT_NE(message.find("line 1, column 6"), std::string::npos) << message;
    EXPECT_NE(message.find("invalid type: integer `3`, expected a string"), std::string::npos) << message;

    const std::string syntax = validate_at(rule.path(), "id = \"app.x\"\nschema_version = = 3\n");
    EXPECT_EQ(syntax.substr(0, prefix.size()), prefix);
    EXPECT_NE(syntax.find("line 2"), std::string::npos) << syntax;

    // Numbers no value can hold are refused by the reader, even under keys a unit variant ignores.
    RuleFileBuilder huge;
    // A float too large for any value is refused by the reader, even though the unit-like `all`
    // matcher would otherwise ignore the extra key.
    huge.matcher = "kind = \"all\"\nignored = 1e999";
    EXPECT_EQ(validate(huge).substr(0, prefix.size()), prefix);
    // An integer too large for the reader is refused the same way, through the invalid-TOML
    // prefix.
    huge.matcher = "kind = \"all\"\nignored = 9223372036854775808";
    EXPECT_EQ(validate(huge).substr(0, prefix.size()), prefix);
    // An infinity written as a TOML special float is a valid value, so the ignored key passes and
    // the whole rule is accepted.
    huge.matcher = "kind = \"all\"\nignored = -inf";
    EXPECT_EQ(validate(huge), "");

    const std::string unknown = validate_at(rule.path(), "aaa = 1\n");
    EXPECT_NE(unknown.find("line 1, column 1"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("unknown field `aaa`"), std::string::npos) << unknown;
}

// Checks the behaviour that needs more than one file: an empty table, which file's fault is
// reported, duplicate IDs within one platform, and the same ID on different platforms.
TEST(RuleFileValidation, TableLevelChecks) {
    // An empty table is a success with no rules, not an error.
    EXPECT_TRUE(parse_declarative_rule_files({}).value().empty());

    RuleFileBuilder good;
    RuleFileBuilder second;
    second.id = "app.second";
    // Two files are faulty here, the second and the third; the expected error names the second, so
    // the first faulty file in table order is the one reported.
    second.rule_version = "0";
    RuleFileBuilder third;
    third.id = "app.third";
    third.lifecycle = "candidate";
    const std::string texts[] = {good.text(), second.text(), third.text()};
    const std::string paths[] = {good.path(), second.path(), third.path()};
    const DeclarativeRuleFileEntry table[] = {{paths[0], texts[0]}, {paths[1], texts[1]}, {paths[2], texts[2]}};
    EXPECT_EQ(parse_declarative_rule_files(table).error(),
              "declarative rule windows/application/app.second.toml must have a positive version");

    RuleFileBuilder other_category;
    // Same ID and platform as `good`, only in another category. Its path stays consistent with its
    // content, so only the duplicate-ID check can refuse it.
    other_category.category = "development";
    RuleFileBuilder other_platform;
    other_platform.platform = "macos";
    // A macos rule cannot use the default ${local_app_data} root, so a ${home} root is used to
    // keep this file valid.
    other_platform.roots = {"template = \"${home}/.cache/x\""};
    const std::string dup_texts[] = {good.text(), other_platform.text(), other_category.text()};
    const std::string dup_paths[] = {good.path(), other_platform.path(), other_category.path()};
    const DeclarativeRuleFileEntry duplicates[] = {
        {dup_paths[0], dup_texts[0]}, {dup_paths[1], dup_texts[1]}, {dup_paths[2], dup_texts[2]}};
    // The duplicate message names the ID and both Windows paths, in table order. The macos file
    // between them is not part of the conflict.
    EXPECT_EQ(parse_declarative_rule_files(duplicates).error(),
              "duplicate declarative rule ID on the same platform: app.x (windows/application/app.x.toml / "
              "windows/development/app.x.toml)");

    // The same ID on two platforms is allowed.
    const DeclarativeRuleFileEntry two_platforms[] = {{dup_paths[0], dup_texts[0]}, {dup_paths[1], dup_texts[1]}};
    auto accepted = parse_declarative_rule_files(two_platforms);
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    ASSERT_EQ(accepted->size(), 2u);
    // Results keep the input order, so index 1 is the macos file, and its decoded platform is the
    // Macos enumerator.
    EXPECT_EQ((*accepted)[1].path, "macos/application/app.x.toml");
    EXPECT_EQ((*accepted)[1].source.platform, SourcePlatform::Macos);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules

namespace sorrelbay::core::cleanup::rules {
namespace {

// Renders the header line of a TOML parse error for the occurrence-th match of needle in text,
// counted from 0. The byte offset is turned into line and column by util::toml_line_column.
std::string position_of(const std::string& text, const std::string& needle, std::size_t occurrence = 0) {
    std::size_t at = text.find(needle);
    // Each later search starts one byte after the previous match, so overlapping matches are
    // counted.
    for (std::size_t i = 0; i < occurrence && at != std::string::npos; ++i) at = text.find(needle, at + 1);
    // A missing needle records a test failure but does not stop the test; the position is then
    // computed from npos.
    EXPECT_NE(at, std::string::npos) << needle;
    const auto where = util::toml_line_column(text, at);
    // The trailing newline matches the rendering, where this header line is followed by more
    // lines.
    return "TOML parse error at line " + std::to_string(where.line) + ", column " + std::to_string(where.column) + "\n";
}

// One decoder case: a change to the default builder, the text that marks where the fault should be
// reported, which match of that text to use, and the expected final line of the message.
struct DecodeCase {
    const char* name;
    std::function<void(RuleFileBuilder&)> mutate;
    // The reported position is the start of this text. Extra context, such as
    // "0\n\n[[applicability]]", makes the match land on the intended value and not on an earlier
    // identical one.
    std::string needle;  // where the fault is shown; empty: the start of the document
    // Zero-based index of the match of needle to use, for example 1 for the second [[roots]]
    // header.
    std::size_t occurrence;
    std::string message;  // the last line of the rendering
};

TEST(RuleFileValidation, DecodeFaultsNameTheirPosition) {
    // Entries and messages are compared in full, including the lists of expected field and variant
    // names, so renaming a field or variant changes these expectations.
    const DecodeCase cases[] = {
        {"version as text", [](RuleFileBuilder& r) { r.rule_version = "\"1\""; }, "\"1\"", 0,
         "invalid type: string \"1\", expected u32"},
        {"two faults: default_selected sorts before risk",
         [](RuleFileBuilder& r) { r.default_selected = "0"; r.risk = "3"; }, "0\n\n[[applicability]]", 0,
         "invalid type: integer `0`, expected a boolean"},
        {"two faults: roots sorts before zzz", [](RuleFileBuilder& r) { r.extra_top = "zzz = 1\nroots = 5\n"; r.roots.clear(); },
         "5\n", 0, "invalid type: integer `5`, expected a sequence"},
        {"unknown key at the document start", [](RuleFileBuilder& r) { r.extra_top = "Platform = \"windows\"\n"; }, "", 0,
         "unknown field `Platform`, expected one of `id`, `schema_version`, `rule_version`, `platform`, `category`, "
         "`risk`, `default_selected`, `recommended_selected`, `required_stopped_processes`, `applicability`, `roots`, "
         "`matcher`, `execution`, `verification`"},
        {"missing block at the document start", [](RuleFileBuilder& r) { r.applicability.clear(); }, "", 0,
         "missing field `applicability`"},
        {"third root", [](RuleFileBuilder& r) {
             // Only the third root is bad: child_names given as a string. The position is that
             // string's value.
             r.roots = {"template = \"${home}/.cache/a\"", "template = \"${home}/.cache/b\"",
                        "template = \"${home}/.cache/c\"\nchild_names = \"x\""};
         }, "\"x\"", 0, "invalid type: string \"x\", expected a sequence"},
        {"unknown key in a root entry", [](RuleFileBuilder& r) {
             // The unknown key sits in the second root entry, and the position is its [[roots]]
             // header, the match with index 1.
             r.roots = {"template = \"${home}/.cache/a\"", "template = \"${home}/.cache/b\"\nlifecycle = \"verified\""};
         }, "[[roots]]", 1,
         "unknown field `lifecycle`, expected one of `template`, `kind`, `child_names`, `child_prefixes`, "
         "`include_all_children`, `suffixes`, `verified_rebuildable`"},
        {"nested matcher fault", [](RuleFileBuilder& r) { r.matcher = "kind = \"not\"\nitem = { kind = \"olderThan\", days = -1 }"; },
         "[matcher]", 0, "invalid value: integer `-1`, expected u64"},
        {"matcher tag", [](RuleFileBuilder& r) { r.matcher = "kind = 5"; }, "5\n", 0,
         "invalid type: integer `5`, expected variant identifier"},
        {"execution tag", [](RuleFileBuilder& r) { r.execution = "kind = \"delete-whole-root\"\nrequires_app_close = false"; },
         "\"delete-whole-root\"", 0,
         "unknown variant `delete-whole-root`, expected `deleteMatchingContents` or `deleteWholeRoot`"},
        {"execution field", [](RuleFileBuilder& r) { r.execution = "kind = \"deleteWholeRoot\"\nrequires_app_close = \"true\""; },
         "[execution]", 0, "invalid type: string \"true\", expected a boolean"},
        {"condition without kind", [](RuleFileBuilder& r) { r.applicability = {"kind = \"anyRootExists\"", "Kind = \"anyRootExists\""}; },
         "[[applicability]]", 1, "missing field `kind`"},
        {"nested condition fault", [](RuleFileBuilder& r) { r.applicability = {"kind = \"anyOf\"\nitems = [{ kind = \"pathExists\" }]"}; },
         "[[applicability]]", 0, "missing field `template`"},
        {"bare date", [](RuleFileBuilder& r) { r.verified_at = "2026-09-17"; }, "2026-09-17", 0,
         "invalid type: map, expected a string"},
        {"platform word", [](RuleFileBuilder& r) { r.verified_platform = "Windows"; }, "\"Windows\"", 0,
         "unknown variant `Windows`, expected one of `macos`, `windows`, `linux`"},
    };
    // Each case renders its own text and finds the expected position in that same text, so line
    // and column follow whatever the builder produced.
    for (const DecodeCase& c : cases) {
        RuleFileBuilder rule;
        c.mutate(rule);
        const std::string text = rule.text();
        // The default path is used because none of these changes touch platform, category or ID.
        const std::string message = validate_at("windows/application/app.x.toml", text);
        const std::string prefix = "declarative rule windows/application/app.x.toml has invalid TOML: ";
        // An empty needle means the fault is reported at the document start.
        const std::string where =
            c.needle.empty() ? "TOML parse error at line 1, column 1\n" : position_of(text, c.needle, c.occurrence);
        // Compares the prefix and the position line together as one leading substring, so both
        // must appear at the very start of the message.
        EXPECT_EQ(message.substr(0, prefix.size() + where.size()), prefix + where) << c.name << "\n" << message;
        // rfind finds the last newline; if there were none, npos plus one wraps to 0 and the whole
        // message would be compared.
        const std::string last_line = message.substr(message.rfind('\n') + 1);
        EXPECT_EQ(last_line, c.message) << c.name;
    }
}

// Each case puts two faults in one file and expects the one from the earlier validation step. The
// order shown is: schema before path, evidence before date, date before root count, probes before
// roots, earlier root before later root, root ownership before matcher, matcher before whole-root
// deletion, and whole-root deletion before process names.
TEST(RuleFileValidation, TwoFaultsReportTheEarlierStep) {
    // In "schema before path" the category no longer matches the path, yet the schema fault is
    // reported with the path the content implies.
    const Case cases[] = {
        {"blank evidence and bad date", [](RuleFileBuilder& r) { r.evidence = " "; r.verified_at = "\"2019-01-01\""; },
         "verification evidence is empty or exceeds 256 bytes"},
        {"bad date and no roots", [](RuleFileBuilder& r) { r.verified_at = "\"2019-01-01\""; r.roots.clear(); r.extra_top = "roots = []\n"; },
         kRule + " has an invalid verification date"},
        {"probe before root", [](RuleFileBuilder& r) { r.applicability = {"kind = \"allOf\"\nitems = []"}; r.roots = {"template = \"${home}\""}; },
         kRule + " has invalid applicability probe parameters"},
        {"root before matcher", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}\""}; r.matcher = "kind = \"olderThan\"\ndays = 0"; },
         kRule + " cannot own the user home directory"},
        {"first root first", [](RuleFileBuilder& r) { r.roots = {"template = \"${home}/Music/x\"", "template = \"${home}\""}; },
         kRule + " cannot own protected user content"},
        {"matcher before whole root", [](RuleFileBuilder& r) { whole_root(r, "template = \"${local_app_data}/x/Cache\""); r.matcher = "kind = \"olderThan\"\ndays = 0"; },
         kRule + " has invalid matcher parameters"},
        {"whole root before processes",
         [](RuleFileBuilder& r) { whole_root(r, "template = \"${local_app_data}/x/Cache\""); r.required_stopped_processes = "[\"a.exe\"]"; },
         kRule + " may delete whole roots only for non-default, rebuildable static roots with an all matcher"},
        {"schema before path", [](RuleFileBuilder& r) { r.schema_version = "4"; r.category = "browser"; },
         "declarative rule windows/browser/app.x.toml must use schema version 3"},
    };
    // Fresh builder per case, as in the other Case tables, so the order of checks is the only
    // thing that decides the message.
    for (const Case& c : cases) {
        RuleFileBuilder rule;
        c.mutate(rule);
        EXPECT_EQ(validate(rule), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
