/*
 * Tests the checks and loading of project artifact rule sources. A rule that passes everything
 * comes from valid_rule. check changes one part of it, runs validate_project_artifact_rule under
 * the name "rust.toml" and returns the error text, so each table row pins one exact message. Other
 * tests pin the path and date predicates used by those checks. They also pin how the loader orders
 * and refuses rule files, how the catalog filters by platform, and that copy_project_artifact_rule
 * gives a copy that shares no lists with its source.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/project_artifact_catalog.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_rule_validation.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

// Every field here passes validation, so when a case changes one field, any message it gets comes
// from that change alone.
ProjectArtifactRuleSource valid_rule() {
    ProjectArtifactRuleSource rule;
    rule.id = "project.rust-build-artifacts";
    rule.schema_version = 1;
    rule.rule_version = 1;
    rule.platforms = {"macos", "windows", "linux"};
    rule.category = "development";
    rule.risk = "recoverable";
    rule.default_selected = false;
    rule.match.file_names_any = {"Cargo.toml"};
    rule.artifacts = {ProjectArtifactSource{ProjectArtifactKind::RelativeDirectory, "target", "", 0}};
    rule.verification = {"verified", {"https://doc.example/cargo"}, "2026-07-31"};
    return rule;
}

// A relative artifact uses only the path slot; the name is left empty and the depth zero.
ProjectArtifactSource relative(std::string path) {
    return ProjectArtifactSource{ProjectArtifactKind::RelativeDirectory, std::move(path), "", 0};
}

// A descendant artifact uses the name and depth slots and leaves the path empty, the opposite of
// relative().
ProjectArtifactSource descendant(std::string name, std::uint64_t depth) {
    return ProjectArtifactSource{ProjectArtifactKind::DescendantDirectory, "", std::move(name), depth};
}

// The validation message of a changed valid rule ("" when it passes).
std::string check(const std::function<void(ProjectArtifactRuleSource&)>& change) {
    ProjectArtifactRuleSource rule = valid_rule();
    change(rule);
    // The file name passed here prefixes every message, which is why each expected text begins
    // with "rust.toml: ".
    auto valid = validate_project_artifact_rule("rust.toml", rule);
    // An empty string stands for success, so a row expecting "" asserts the changed rule still
    // validates.
    return valid ? "" : valid.error();
}

// Each row applies one change to the valid rule and expects the exact message, or "" for a change
// the checks must accept.
TEST(ProjectRuleValidation, EachCheckHasItsMessage) {
    using R = ProjectArtifactRuleSource;
    // Every malformed id shares one message. The rows show an id must start with "project." and
    // continue with dot-separated tokens of lowercase letters, digits and inner hyphens, as in
    // "project.a1.b-2.c". Empty tokens, edge hyphens, underscores and capitals are refused.
    const std::string id_message = "rust.toml: project rule id must start with project. and use lowercase ASCII tokens";
    struct Case {
        const char* name;
        std::function<void(R&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"valid", [](R&) {}, ""},
        {"id project. alone", [](R& r) { r.id = "project."; }, id_message},
        {"id two dots", [](R& r) { r.id = "project.a..b"; }, id_message},
        {"id trailing dot", [](R& r) { r.id = "project.a."; }, id_message},
        {"id leading hyphen", [](R& r) { r.id = "project.-a"; }, id_message},
        {"id trailing hyphen", [](R& r) { r.id = "project.a-"; }, id_message},
        {"id upper case", [](R& r) { r.id = "project.Rust"; }, id_message},
        {"id underscore", [](R& r) { r.id = "project.a_b"; }, id_message},
        {"id other prefix", [](R& r) { r.id = "dev.rust-cache"; }, id_message},
        {"id several tokens", [](R& r) { r.id = "project.a1.b-2.c"; }, ""},
        {"schema 2", [](R& r) { r.schema_version = 2; }, "rust.toml: unsupported schema_version 2"},
        {"rule_version 0", [](R& r) { r.rule_version = 0; }, "rust.toml: rule_version must be positive"},
        {"no platforms", [](R& r) { r.platforms.clear(); }, "rust.toml: platforms must contain only macos or windows"},
        {"unknown platform", [](R& r) { r.platforms = {"windows", "freebsd"}; },
         "rust.toml: platforms must contain only macos or windows"},
        {"linux alone", [](R& r) { r.platforms = {"linux"}; }, ""},
        {"duplicate platform", [](R& r) { r.platforms = {"windows", "windows"}; },
         "rust.toml: platforms must not contain duplicates"},
        {"category case", [](R& r) { r.category = "Development"; },
         "rust.toml: project artifacts must use category development and risk recoverable"},
        {"risk", [](R& r) { r.risk = "safe"; },
         "rust.toml: project artifacts must use category development and risk recoverable"},
        {"default selected", [](R& r) { r.default_selected = true; },
         "rust.toml: project artifact rules must remain opt-in"},
        {"only required paths",
         [](R& r) {
             // Resetting match drops the default marker file name, so a required path is the only
             // criterion left, and that alone is not enough.
             r.match = {};
             r.match.relative_paths_all = {"src"};
         },
         "rust.toml: at least one marker file name or suffix is required"},
        {"suffix without dot", [](R& r) { r.match.file_suffixes_any = {"csproj"}; },
         "rust.toml: marker suffix must be a single extension-like suffix"},
        {"suffix dot alone", [](R& r) { r.match.file_suffixes_any = {"."}; },
         "rust.toml: marker suffix must be a single extension-like suffix"},
        {"suffix with slash", [](R& r) { r.match.file_suffixes_any = {".a/b"}; },
         "rust.toml: marker suffix must be a single extension-like suffix"},
        {"suffix of two extensions", [](R& r) { r.match.file_suffixes_any = {".tar.gz"}; }, ""},
        {"marker with separator", [](R& r) { r.match.file_names_any = {"a\\b"}; },
         "rust.toml: marker file name must be one safe path component"},
        {"marker dot dot", [](R& r) { r.match.file_names_any = {".."}; },
         "rust.toml: marker file name must be one safe path component"},
        {"marker empty", [](R& r) { r.match.file_names_any = {""}; },
         "rust.toml: marker file name must be one safe path component"},
        {"marker with drive", [](R& r) { r.match.file_names_any = {"C:name"}; },
         "rust.toml: marker file name must be one safe path component"},
        {"required path absolute", [](R& r) { r.match.relative_paths_any = {"/etc"}; },
         "rust.toml: required project path must be a normalized relative path"},
        {"required path parent", [](R& r) { r.match.relative_paths_all = {"a/../b"}; },
         "rust.toml: required project path must be a normalized relative path"},
        {"no artifacts", [](R& r) { r.artifacts.clear(); }, "rust.toml: at least one artifact directory is required"},
        {"duplicate path", [](R& r) { r.artifacts = {relative("target"), relative("target")}; },
         "rust.toml: duplicate artifact directory definition"},
        {"path with and without separator", [](R& r) { r.artifacts = {relative("target"), relative("target/")}; },
         ""},
        {"artifact path leading dot", [](R& r) { r.artifacts = {relative("./target")}; },
         "rust.toml: artifact path must be a normalized relative path"},
        {"depth 0", [](R& r) { r.artifacts = {descendant("__pycache__", 0)}; },
         "rust.toml: descendant max_depth must be between 1 and 64"},
        {"depth 65", [](R& r) { r.artifacts = {descendant("__pycache__", 65)}; },
         "rust.toml: descendant max_depth must be between 1 and 64"},
        {"depths 1 and 64 under one name",
         [](R& r) { r.artifacts = {descendant("__pycache__", 1), descendant("__pycache__", 64)}; }, ""},
        {"same name and depth twice",
         [](R& r) { r.artifacts = {descendant("__pycache__", 3), descendant("__pycache__", 3)}; },
         "rust.toml: duplicate artifact directory definition"},
        {"descendant name with separator", [](R& r) { r.artifacts = {descendant("a/b", 3)}; },
         "rust.toml: descendant directory name must be one safe path component"},
        {"lifecycle", [](R& r) { r.verification.lifecycle = "stable"; },
         "rust.toml: verification.lifecycle must be verified"},
        {"no evidence", [](R& r) { r.verification.evidence.clear(); },
         "rust.toml: verification.evidence must contain HTTPS sources"},
        {"scheme upper case", [](R& r) { r.verification.evidence = {"HTTPS://doc.example"}; },
         "rust.toml: verification.evidence must contain HTTPS sources"},
        {"plain http", [](R& r) { r.verification.evidence = {"https://a", "http://doc.example"}; },
         "rust.toml: verification.evidence must contain HTTPS sources"},
        {"bare scheme", [](R& r) { r.verification.evidence = {"https://"}; }, ""},
        {"bad date", [](R& r) { r.verification.verified_at = "2026-02-29"; },
         "rust.toml: verification.verified_at must use YYYY-MM-DD"},
        // The first failing check wins.
        {"two faults",
         [](R& r) {
             // Both fields are invalid, but rule_version is checked before default_selected, so
             // only its message comes back.
             r.rule_version = 0;
             r.default_selected = true;
         },
         "rust.toml: rule_version must be positive"},
    };
    // Every row is run even after a failure, since EXPECT_EQ does not stop the loop.
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the row's name to any failure inside this iteration, so a wrong
        // message points to its case.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.change), c.message);
    }
}

// Either separator is accepted, and doubled separators, a trailing separator or an inner "."
// component are tolerated. Rejected are the empty path, a leading "." component, any ".."
// component, a rooted or drive-prefixed start, and a UNC prefix. A colon after the first component
// is allowed.
TEST(ProjectRuleValidation, NormalizedRelativePaths) {
    for (const char* good : {"a", "a/b", "a\\b", "a//b", "a/", "a/./b", "a/.", ".hidden/x", "x/a:b"}) {
        EXPECT_TRUE(is_normalized_relative_path(good)) << good;
    }
    for (const char* bad : {"", ".", "./a", "..", "../a", "a/..", "/a", "\\a", "C:\\a", "C:a", "c:", "\\\\srv\\share",
                            "a\\..\\b"}) {
        EXPECT_FALSE(is_normalized_relative_path(bad)) << bad;
    }
}

// Text must be a four-digit year, a two-digit month and a two-digit day joined by hyphens, with
// nothing after them, and must name a real day. Leap years follow the Gregorian rule: centuries
// count only when divisible by 400, and year zero counts.
TEST(ProjectRuleValidation, CalendarDates) {
    for (const char* good : {"2024-02-29", "2000-02-29", "0000-02-29", "2026-12-31", "2026-04-30", "2026-01-01"}) {
        EXPECT_TRUE(is_calendar_date_text(good)) << good;
    }
    for (const char* bad : {"2026-02-29", "1900-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-4-01",
                            "2026-07-31T10:00", "2026-07-00", "2026/07/31", "20260-7-31", "2026-07-3a", ""}) {
        EXPECT_FALSE(is_calendar_date_text(bad)) << bad;
    }
}

// A minimal rule file that loads; the other texts in the next test differ from it only in id, or
// in id and platforms.
constexpr std::string_view kGoodA =
    "id = \"project.b\"\nschema_version = 1\nrule_version = 1\nplatforms = [\"windows\", \"linux\"]\n"
    "category = \"development\"\nrisk = \"recoverable\"\ndefault_selected = false\n"
    "[match]\nfile_names_any = [\"b.txt\"]\n[[artifacts]]\nkind = \"relativeDirectory\"\npath = \"out\"\n"
    "[verification]\nlifecycle = \"verified\"\nevidence = [\"https://x\"]\nverified_at = \"2026-01-01\"\n";

// Rewrites the id by replacing the first "project.b", which is 9 characters long.
std::string with_id(std::string_view text, std::string_view id) {
    std::string out(text);
    // The text must contain "project.b"; otherwise find returns npos and std::string::replace
    // throws std::out_of_range.
    out.replace(out.find("project.b"), 9, id);
    return out;
}

TEST(ProjectRuleValidation, LoadingSortsByIdAndRefusesDuplicates) {
    const std::string b = std::string(kGoodA);
    const std::string a = with_id(kGoodA, "project.a");
    const std::string ab = with_id(kGoodA, "project.a-b");
    const std::string mac = [&] {
        std::string t = with_id(kGoodA, "project.m");
        // 20 is the length of the two-platform array text, so this rule lists macos only.
        t.replace(t.find("[\"windows\", \"linux\"]"), 20, "[\"macos\"]");
        return t;
    }();
    // The files are given out of id order to show that loading sorts by id, not by file position.
    const EmbeddedProjectRuleFile files[] = {{"1.toml", b}, {"2.toml", ab}, {"3.toml", a}, {"4.toml", mac}};
    auto loaded = load_project_artifact_rule_sources(files);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    std::vector<std::string> ids;
    for (const auto& rule : *loaded) ids.push_back(rule.id);
    // "project.a" sorts before "project.a-b" because it is a prefix of it.
    EXPECT_EQ(ids, (std::vector<std::string>{"project.a", "project.a-b", "project.b", "project.m"}));

    // The catalog for windows keeps three of the four rules, dropping the one listed for macos
    // only.
    auto catalog = initialize_project_artifact_catalog(files, "windows");
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->size(), 3u);

    // The repeated id is reported against the later file, third.toml, and not against first.toml,
    // where it first appeared.
    const EmbeddedProjectRuleFile twice[] = {{"first.toml", b}, {"second.toml", a}, {"third.toml", b}};
    auto duplicate = load_project_artifact_rule_sources(twice);
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_EQ(duplicate.error(), "third.toml: duplicate project rule id project.b");

    const EmbeddedProjectRuleFile broken[] = {{"ok.toml", a}, {"bad.toml", "id = \n"}, {"worse.toml", "x"}};
    auto parse_failure = initialize_project_artifact_catalog(broken, "windows");
    ASSERT_FALSE(parse_failure.has_value());
    // rfind with position 0 is a prefix test. The error names bad.toml, the first file that fails
    // to parse, and not worse.toml.
    EXPECT_EQ(parse_failure.error().rfind("bad.toml: TOML parse error at line 1", 0), 0u) << parse_failure.error();

    std::string unknown_key = b;
    unknown_key.insert(0, "aaa_top = 1\n");
    const EmbeddedProjectRuleFile undecodable[] = {{"u.toml", unknown_key}};
    auto decode_failure = load_project_artifact_rule_sources(undecodable);
    ASSERT_FALSE(decode_failure.has_value());
    EXPECT_EQ(decode_failure.error().rfind("u.toml: TOML parse error at line 1, column 1", 0), 0u)
        << decode_failure.error();
    EXPECT_NE(decode_failure.error().find("unknown field `aaa_top`"), std::string::npos);
}

// Changing the copy's artifact path and its marker list must leave the original untouched, so
// these lists must not be shared.
TEST(ProjectRuleValidation, CopiesAreIndependent) {
    const ProjectArtifactRuleSource rule = valid_rule();
    ProjectArtifactRuleSource copy = copy_project_artifact_rule(rule);
    EXPECT_EQ(copy, rule);
    copy.artifacts[0].path = "other";
    copy.match.file_names_any.push_back("x");
    EXPECT_EQ(rule.artifacts[0].path, "target");
    EXPECT_EQ(rule.match.file_names_any.size(), 1u);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
