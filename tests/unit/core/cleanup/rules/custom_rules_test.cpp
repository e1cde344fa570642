// Custom cleanup rules: the record checks and their texts, the directory check before a scan, the
// compile into compiled rules and the assembly after the catalog.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "core/cleanup/rules/custom_rules.hpp"
#include "core/shared/path_guard.hpp"
#include "platform/facade_paths.hpp"
#include "rule_file_builder.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

namespace fs = std::filesystem;

// Returns the path as UTF-8 bytes: on Windows it goes through u8string, and elsewhere the native
// narrow string is returned unchanged.
std::string utf8(const fs::path& path) {
#if defined(_WIN32)
    // u8string yields char8_t text under C++20, so its bytes are copied into a std::string by
    // iterator.
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

// Builds a rule that validates as "ok". Each test or case starts from it and changes a field or
// two.
CustomCleanupRule valid_rule(std::string identifier = "tmp", std::vector<std::string> directories = {"/x"}) {
    CustomCleanupRule rule;
    rule.identifier = std::move(identifier);
    rule.name = "Temporary files";
    rule.directories = std::move(directories);
    rule.filename_patterns = {"*.log"};
    return rule;
}

// Uses a fresh seen set each time, so uniqueness never fails here. Success maps to "ok", so every
// case compares a single string.
std::string validation_of(const CustomCleanupRule& rule) {
    std::set<std::string> seen;
    auto checked = validate_custom_rule(rule, seen);
    return checked ? "ok" : checked.error();
}

TEST(CustomRuleValidation, RefusesWithTheTexts) {
    struct Case {
        const char* what;
        std::function<void(CustomCleanupRule&)> change;
        std::string expected;
    };
    const std::string two_byte = "\xC3\xA9";
    // name80 holds 160 bytes but 80 two-byte characters. It passes with padding while 81
    // characters fail, so the name limit counts characters, not bytes.
    std::string name80;
    for (int i = 0; i < 80; ++i) name80 += two_byte;
    // The limits these cases pin down are an identifier of 1 to 64 letters, digits or dashes, 1 to
    // 8 directories, 1 to 16 patterns of at most 80 characters without slashes, backslashes or
    // "**", and 1 to 3650 days of age. Surrounding spaces in the name are not counted, and the
    // identifier is checked before the name.
    const std::vector<Case> cases = {
        {"valid", [](auto&) {}, "ok"},
        {"schema 2", [](auto& r) { r.schema_version = 2; }, "unsupported custom cleanup rule schema version"},
        {"empty id", [](auto& r) { r.identifier = ""; }, "a custom cleanup rule has an invalid identifier"},
        {"underscore", [](auto& r) { r.identifier = "a_b"; }, "a custom cleanup rule has an invalid identifier"},
        {"space", [](auto& r) { r.identifier = "a b"; }, "a custom cleanup rule has an invalid identifier"},
        {"64 bytes", [](auto& r) { r.identifier = std::string(64, 'a'); }, "ok"},
        {"65 bytes", [](auto& r) { r.identifier = std::string(65, 'a'); }, "a custom cleanup rule has an invalid identifier"},
        {"letters digits dash", [](auto& r) { r.identifier = "Cache-1"; }, "ok"},
        {"80 two-byte characters", [&](auto& r) { r.name = "  " + name80 + " "; }, "ok"},
        {"81 characters", [&](auto& r) { r.name = name80 + "x"; }, "a custom cleanup rule has an invalid name"},
        {"name of spaces", [](auto& r) { r.name = "   "; }, "a custom cleanup rule has an invalid name"},
        {"no directory", [](auto& r) { r.directories.clear(); }, "a custom cleanup rule has an invalid directory count"},
        {"9 directories", [](auto& r) { r.directories.assign(9, "/x"); },
         "a custom cleanup rule has an invalid directory count"},
        {"8 directories", [](auto& r) { r.directories.assign(8, "/x"); }, "ok"},
        {"no pattern", [](auto& r) { r.filename_patterns.clear(); },
         "a custom cleanup rule has an invalid filename pattern count"},
        {"17 patterns", [](auto& r) { r.filename_patterns.assign(17, "*"); },
         "a custom cleanup rule has an invalid filename pattern count"},
        {"pattern with slash", [](auto& r) { r.filename_patterns = {"logs/*.txt"}; },
         "a custom cleanup filename pattern is invalid"},
        {"pattern with backslash", [](auto& r) { r.filename_patterns = {"a\\b"}; },
         "a custom cleanup filename pattern is invalid"},
        {"pattern with **", [](auto& r) { r.filename_patterns = {"x**y"}; }, "a custom cleanup filename pattern is invalid"},
        {"blank pattern", [](auto& r) { r.filename_patterns = {"*.log", "  "}; },
         "a custom cleanup filename pattern is invalid"},
        {"81-character pattern", [](auto& r) { r.filename_patterns = {std::string(81, 'a')}; },
         "a custom cleanup filename pattern is invalid"},
        {"min above max", [](auto& r) { r.min_size_bytes = 200; r.max_size_bytes = 100; },
         "custom cleanup size limits are inconsistent"},
        {"equal bounds", [](auto& r) { r.min_size_bytes = 100; r.max_size_bytes = 100; }, "ok"},
        {"0 days", [](auto& r) { r.modification_age = ModificationAge{ModificationAgeDirection::Older, 0}; },
         "a custom cleanup modification age is invalid"},
        {"3651 days", [](auto& r) { r.modification_age = ModificationAge{ModificationAgeDirection::Newer, 3651}; },
         "a custom cleanup modification age is invalid"},
        {"3650 days", [](auto& r) { r.modification_age = ModificationAge{ModificationAgeDirection::Older, 3650}; }, "ok"},
        {"first failure wins", [](auto& r) { r.identifier = "_"; r.name = ""; },
         "a custom cleanup rule has an invalid identifier"},
    };
    // The case label goes into the failure message so a failing case names itself.
    for (const auto& c : cases) {
        CustomCleanupRule rule = valid_rule();
        c.change(rule);
        EXPECT_EQ(validation_of(rule), c.expected) << c.what;
    }
}

// One seen set is shared across the calls, and comparison is byte-exact. Cache-1 and cache-1 both
// pass, and only the second tmp is refused.
TEST(CustomRuleValidation, IdentifiersAreUniqueCaseSensitively) {
    std::set<std::string> seen;
    EXPECT_TRUE(validate_custom_rule(valid_rule("Cache-1"), seen).has_value());
    EXPECT_TRUE(validate_custom_rule(valid_rule("cache-1"), seen).has_value());
    EXPECT_TRUE(validate_custom_rule(valid_rule("tmp"), seen).has_value());
    auto again = validate_custom_rule(valid_rule("tmp"), seen);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "custom cleanup rule identifiers must be unique");
}

TEST(CustomRuleMatcher, ChildrenInTheirFixedOrder) {
    using K = CompiledMatcherKind;
    CustomCleanupRule rule = valid_rule();
    // The spaces around " *.log " are trimmed away in the NameGlob values below.
    rule.filename_patterns = {" *.log ", "cache-?"};
    rule.min_size_bytes = 100;
    rule.max_size_bytes = 100;
    rule.modification_age = ModificationAge{ModificationAgeDirection::Newer, 5};
    rule.recursive = false;
    // The children come in a fixed order: FileOnly, NameGlob, then the size bounds, the age and
    // the depth, each added only when the rule sets it.
    const CompiledMatcher matcher = build_custom_rule_matcher(rule);
    ASSERT_EQ(matcher.kind, K::AllOf);
    ASSERT_EQ(matcher.items.size(), 6u);
    EXPECT_EQ(matcher.items[0].kind, K::FileOnly);
    EXPECT_EQ(matcher.items[1].kind, K::NameGlob);
    EXPECT_EQ(matcher.items[1].values, (std::vector<std::string>{"*.log", "cache-?"}));
    EXPECT_EQ(matcher.items[2].kind, K::LargerThanBytes);
    // The inclusive bounds become strict comparisons: min 100 turns into larger than 99 and max
    // 100 into smaller than 101, so a size of exactly 100 passes both.
    EXPECT_EQ(matcher.items[2].number, 99u);
    EXPECT_EQ(matcher.items[3].kind, K::SmallerThanBytes);
    EXPECT_EQ(matcher.items[3].number, 101u);
    EXPECT_EQ(matcher.items[4].kind, K::NewerThanDays);
    EXPECT_EQ(matcher.items[4].number, 5u);
    EXPECT_EQ(matcher.items[5].kind, K::MaxDepth);
    // recursive = false becomes a depth limit of 1.
    EXPECT_EQ(matcher.items[5].number, 1u);

    // min 0 adds nothing; the largest max stays the largest instead of wrapping.
    rule = valid_rule();
    rule.min_size_bytes = 0;
    rule.max_size_bytes = std::numeric_limits<std::uint64_t>::max();
    const CompiledMatcher bounded = build_custom_rule_matcher(rule);
    ASSERT_EQ(bounded.items.size(), 3u);
    EXPECT_EQ(bounded.items[2].kind, K::SmallerThanBytes);
    EXPECT_EQ(bounded.items[2].number, std::numeric_limits<std::uint64_t>::max());

    // Exactly the minimum-and-maximum size matches.
    rule = valid_rule();
    rule.min_size_bytes = 100;
    rule.max_size_bytes = 100;
    const CompiledMatcher exact = build_custom_rule_matcher(rule);
    // Sizes 99, 100 and 101 trace the strict bounds: only 100 is above 99 and below 101.
    for (const std::uint64_t size : {99u, 100u, 101u}) {
        EntryFacts facts;
        facts.attributes = 0x20;
        facts.size = size;
        facts.last_write = std::chrono::system_clock::now();
#if defined(_WIN32)
        const fs::path base("C:\\base");
#else
        const fs::path base("/base");
#endif
        EXPECT_EQ(matcher_accepts_entry(base, base / "a.log", facts, exact), size == 100) << size;
    }
}

// Twenty is the cap. Resolving and compiling both refuse 21 rules with the same text.
TEST(CustomRuleLimits, TwentyRulesAtMost) {
    sorrelbay::test::TempDir dir;
    std::vector<CustomCleanupRule> rules;
    // Every rule points at the same missing directory under the sandbox.
    for (int i = 0; i < 21; ++i) rules.push_back(valid_rule("r" + std::to_string(i), {utf8(dir.path() / "missing")}));
    auto resolved = resolve_custom_rule_roots(rules);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), "too many custom cleanup rules");
    auto compiled = compile_custom_rules(rules);
    ASSERT_FALSE(compiled.has_value());
    EXPECT_EQ(compiled.error(), "too many custom cleanup rules");
    rules.pop_back();
    auto twenty = resolve_custom_rule_roots(rules);
    ASSERT_TRUE(twenty.has_value()) << twenty.error();
    EXPECT_TRUE(twenty->active_rules.empty());
    // All twenty rules drop out because none keeps a directory, yet the shared missing directory
    // is counted once.
    EXPECT_EQ(twenty->missing_root_count, 1u);
}

// ---- directories on disk ----

struct CustomTree {
    // dir must stay the first member because present and nested are initialized from it, and
    // members initialize in declaration order.
    sorrelbay::test::TempDir dir;
    fs::path present = dir.path() / "present";
    fs::path nested = dir.path() / "present" / "nested";
    CustomTree() {
        fs::create_directories(nested);
        sorrelbay::test::write_file(dir.path() / "file.txt", "x");
    }
};

TEST(CustomRootResolution, MissingDirectoriesAreDroppedAndCountedOnce) {
    CustomTree tree;
    const sorrelbay::test::LogCapture log("info");
    const std::string missing = utf8(tree.dir.path() / "missing");
    // The present directory is given with surrounding spaces, and the output below keeps the text
    // exactly as it was given.
    std::vector<CustomCleanupRule> rules = {
        valid_rule("keeps", {" " + utf8(tree.present) + " ", missing}),
        valid_rule("drops", {missing}),
    };
#if defined(_WIN32)
    std::string upper = missing;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    rules.push_back(valid_rule("case", {upper}));  // the same place in other letter case
#endif
    auto resolved = resolve_custom_rule_roots(rules);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    ASSERT_EQ(resolved->active_rules.size(), 1u);
    EXPECT_EQ(resolved->active_rules[0].identifier, "keeps");
    EXPECT_EQ(resolved->active_rules[0].directories, (std::vector<std::string>{" " + utf8(tree.present) + " "}));
    // missing occurs twice (rule 0 index 1 and rule 1 index 0) but is counted once, while each
    // occurrence still logs its own skip line.
    EXPECT_EQ(resolved->missing_root_count, 1u);
    EXPECT_EQ(log.matching({"custom_cleanup_root_skipped rule_index=0 root_index=1 reason=notFound"}).size(), 1u);
    EXPECT_EQ(log.matching({"custom_cleanup_root_skipped rule_index=1 root_index=0 reason=notFound"}).size(), 1u);

#if !defined(_WIN32)
    // Byte-exact identity on linux: other letter case is another place.
    std::string upper = missing;
    // Changing the last byte to an uppercase letter names a different path here, so each of the
    // two counts.
    upper.back() = 'G';
    auto two = resolve_custom_rule_roots({valid_rule("a", {missing}), valid_rule("b", {upper})});
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->missing_root_count, 2u);
#endif
}

// Each bad directory fails the whole call even though rule 0 is fine. The caller gets one general
// text, and the log line carries the specific diagnostic.
TEST(CustomRootResolution, UnusableDirectoriesFailTheWholeCall) {
    CustomTree tree;
    struct Case {
        const char* what;
        std::string directory;
        std::string diagnostic;
    };
    const std::vector<Case> cases = {
        {"relative", "temp", "custom cleanup directories must be absolute normalized paths"},
        {"parent step", utf8(tree.present / ".." / "present"), "custom cleanup directories must be absolute normalized paths"},
        {"a file", utf8(tree.dir.path() / "file.txt"), "custom cleanup roots must be directories"},
        {"below a file", utf8(tree.dir.path() / "file.txt" / "x"), "custom cleanup roots must be directories"},
    };
    for (const auto& c : cases) {
        const sorrelbay::test::LogCapture log("info");
        auto resolved = resolve_custom_rule_roots({valid_rule("ok", {utf8(tree.present)}), valid_rule("bad", {c.directory})});
        ASSERT_FALSE(resolved.has_value()) << c.what;
        EXPECT_EQ(resolved.error(), "a custom cleanup directory could not be validated") << c.what;
        EXPECT_EQ(log.matching({"custom_cleanup_root_rejected rule_index=1 root_index=0 reason=invalidRoot diagnostic=",
                                c.diagnostic})
                      .size(),
                  1u)
            << c.what;
    }
}

TEST(CustomRootResolution, MetadataFailureNamesTheErrorKind) {
    // entry_facts always fails with PermissionDenied, and that kind's name appears in the logged
    // diagnostic.
    PathGuardSource denied = system_path_guard_source();
    denied.entry_facts = [](const fs::path&) -> Result<platform::EntryFacts, platform::IoError> {
        return Unexpected(platform::IoError::from_kind(platform::IoErrorKind::PermissionDenied, "denied"));
    };
    const sorrelbay::test::TempDir dir;
    const sorrelbay::test::LogCapture log("info");
    auto resolved = resolve_custom_rule_roots({valid_rule("a", {utf8(dir.path())})}, denied);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), "a custom cleanup directory could not be validated");
    EXPECT_EQ(log.matching({"diagnostic=\"custom cleanup directory metadata failed: PermissionDenied\""}).size(), 1u);

    // A junction or placeholder on the way, as the windows system reports it.
    PathGuardSource junction = system_path_guard_source();
    // Only the step named junction reports a different attribute value. The refusal therefore
    // comes from that one step, which lies above the final cache entry.
    junction.entry_facts = [](const fs::path& path) -> Result<platform::EntryFacts, platform::IoError> {
        platform::EntryFacts facts;
        facts.attributes = path.filename() == "junction" ? 0x410u : 0x10u;
        return facts;
    };
    const fs::path below = dir.path() / "junction" / "cache";
    EXPECT_FALSE(resolve_custom_rule_roots({valid_rule("a", {utf8(below)})}, junction).has_value());
    EXPECT_EQ(log.matching({"diagnostic=\"custom cleanup directories cannot contain links\""}).size(), 1u);
}

#if !defined(_WIN32)
// link/nested names an existing directory through a real directory symlink, and resolution refuses
// it instead of resolving through the link.
TEST(CustomRootResolution, DirectoryBelowASymlinkIsRefusedNotFollowed) {
    CustomTree tree;
    fs::create_directory_symlink(tree.present, tree.dir.path() / "link");
    const sorrelbay::test::LogCapture log("info");
    auto resolved = resolve_custom_rule_roots({valid_rule("a", {utf8(tree.dir.path() / "link" / "nested")})});
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), "a custom cleanup directory could not be validated");
    EXPECT_EQ(log.matching({"custom cleanup directories cannot contain links"}).size(), 1u);
}
#endif

// ---- compile and assembly ----

#define SKIP_UNLESS_LINK_FREE(dir)                                                             \
    do {                                                                                       \
        if (!ensure_root_has_no_links(dir)) GTEST_SKIP() << "the sandbox is not link-free here"; \
    } while (false)

// Whichever order the two directories come in, the nested one is dropped and the single root is
// present.
TEST(CustomRuleCompile, NestedDirectoriesCollapseIntoTheOuterRoot) {
    CustomTree tree;
    // Compiling refuses roots under links, so the test is skipped where the sandbox path itself
    // contains one.
    SKIP_UNLESS_LINK_FREE(tree.dir.path());
    for (const auto& directories : {std::vector<std::string>{utf8(tree.nested), utf8(tree.present)},
                                    std::vector<std::string>{utf8(tree.present), utf8(tree.nested)}}) {
        auto compiled = compile_custom_rules({valid_rule("tmp", directories)});
        ASSERT_TRUE(compiled.has_value()) << compiled.error();
        ASSERT_EQ(compiled->size(), 1u);
        ASSERT_EQ((*compiled)[0].roots.size(), 1u);
        // Compared by platform equivalence rather than string equality.
        EXPECT_TRUE(platform::platform_paths_equivalent((*compiled)[0].roots[0], tree.present));
    }
}

// The id is "custom." plus the identifier, and owns_directories is carried over from the rule. The
// other fields checked here do not come from the rule's fields.
TEST(CustomRuleCompile, FixedFieldsOfACompiledCustomRule) {
    CustomTree tree;
    SKIP_UNLESS_LINK_FREE(tree.dir.path());
    CustomCleanupRule rule = valid_rule("tmp", {utf8(tree.present)});
    rule.owns_directories = true;
    auto compiled = compile_custom_rules({rule});
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    const CompiledCleanupRule& c = (*compiled)[0];
    EXPECT_EQ(c.id, "custom.tmp");
    EXPECT_EQ(c.category, CleanupRuleCategory::Custom);
    EXPECT_EQ(c.risk, SourceRisk::Recoverable);
    EXPECT_EQ(c.lifecycle, SourceLifecycle::Verified);
    EXPECT_EQ(c.evidence, "user-authored local cleanup rule");
    EXPECT_EQ(c.verified_at, "runtime");
    EXPECT_EQ(c.schema_version, 3u);
    EXPECT_EQ(c.rule_version, 1u);
    EXPECT_EQ(c.execution_kind, CleanupExecutionKind::DeleteMatchingContents);
    EXPECT_FALSE(c.requires_app_close);
    EXPECT_FALSE(c.default_selected);
    EXPECT_FALSE(c.recommended_selected);
    EXPECT_TRUE(c.owns_directories);
    EXPECT_TRUE(c.required_stopped_processes.empty());
    ASSERT_EQ(c.applicability.size(), 1u);
    EXPECT_EQ(c.applicability[0].kind, ApplicabilityKind::AnyRootExists);

    // A directory that vanished since resolution fails with the root check's own text.
    auto gone = compile_custom_rules({valid_rule("gone", {utf8(tree.dir.path() / "gone")})});
    ASSERT_FALSE(gone.has_value());
    EXPECT_FALSE(gone.error().empty());
}

class CustomAssembly : public ::testing::Test {
protected:
    fixtures::FixtureEnvironment fixture;
    CustomTree tree;
};

TEST_F(CustomAssembly, CatalogFirstThenCustomRulesAndFirstFailureWins) {
    SKIP_UNLESS_LINK_FREE(tree.dir.path());
    // A rule file with an unsupported schema version, put in a cache whose decode_count tells
    // whether the catalog was ever decoded.
    fixtures::RuleFileBuilder broken;
    broken.schema_version = "2";
    const std::string path = broken.path();
    const std::string text = broken.text();
    const std::array<EmbeddedRuleFile, 1> table{EmbeddedRuleFile{path, text}};
    DeclarativeCatalogCache untouched(table);
    // Any catalog compile through never fails, so a success with it shows the catalog was not
    // compiled.
    const CatalogCompileContext never{fixture.environment(), platform_path_key_rules(), &untouched};
    const PathGuardSource& source = system_path_guard_source();

    // With no custom rules and the catalog off, the result is an empty list.
    auto none = assemble_cleanup_rules({}, false, never, source);
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_TRUE(none->empty());
    const std::vector<CustomCleanupRule> two = {valid_rule("b", {utf8(tree.present)}),
                                                valid_rule("a", {utf8(tree.nested)})};
    // Custom rules keep their input order, b before a. Rule a's directory, nested under rule b's,
    // still makes its own rule.
    auto custom_only = assemble_cleanup_rules(two, false, never, source);
    ASSERT_TRUE(custom_only.has_value()) << custom_only.error();
    ASSERT_EQ(custom_only->size(), 2u);
    EXPECT_EQ((*custom_only)[0].id, "custom.b");
    EXPECT_EQ((*custom_only)[1].id, "custom.a");
    EXPECT_EQ(untouched.decode_count(), 0u);  // the catalog was never decoded

    // With the catalog on, the broken file fails first, and the error is exactly the catalog's own
    // text.
    auto catalog_failure = assemble_cleanup_rules(two, true, never, source);
    ASSERT_FALSE(catalog_failure.has_value());
    EXPECT_EQ(catalog_failure.error(), compile_rule_catalog(never).error());

    // This context has no cache, and the catalog compiles successfully through it.
    const CatalogCompileContext windows{fixture.environment(), platform_path_key_rules(), nullptr};
    auto catalog = compile_rule_catalog(windows);
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    auto both = assemble_cleanup_rules(two, true, windows, source);
    ASSERT_TRUE(both.has_value()) << both.error();
    // The catalog rules come first in their own order, then the custom rules at indexes 87 and 88.
    ASSERT_EQ(both->size(), catalog->size() + 2);
    EXPECT_EQ(catalog->size(), 87u);
    EXPECT_TRUE(std::equal(catalog->begin(), catalog->end(), both->begin()));
    EXPECT_EQ((*both)[87].id, "custom.b");
    EXPECT_EQ((*both)[88].id, "custom.a");

    // A valid catalog does not hide a bad custom rule: its validation text comes back unchanged.
    auto custom_failure = assemble_cleanup_rules({valid_rule("x_y", {utf8(tree.present)})}, true, windows, source);
    ASSERT_FALSE(custom_failure.has_value());
    EXPECT_EQ(custom_failure.error(), "a custom cleanup rule has an invalid identifier");
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
