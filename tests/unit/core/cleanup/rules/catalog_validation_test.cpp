// Catalog validation: each check with its exact text, in order, and the catalog-wide ownership
// check. Roots are compared with Windows keys or POSIX keys as the case says.

#include <gtest/gtest.h>

#include "core/cleanup/rules/catalog_validation.hpp"
#include "core/cleanup/rules/ownership_conflicts.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

// Builds a rule that passes every check: an absolute root, an applicability entry, non-blank
// evidence and date, verified lifecycle, schema version 3, a positive rule version and safe risk.
// Each case breaks one or two fields from here.
CompiledCleanupRule valid_rule(std::string id, std::vector<std::filesystem::path> roots) {
    CompiledCleanupRule rule;
    rule.id = std::move(id);
    rule.roots = std::move(roots);
    rule.applicability = {ApplicabilityCondition{}};
    rule.evidence = "The application rebuilds this cache.";
    rule.verified_at = "2026-07-18";
    rule.lifecycle = SourceLifecycle::Verified;
    rule.schema_version = 3;
    rule.rule_version = 1;
    rule.risk = SourceRisk::Safe;
    rule.category = CleanupRuleCategory::Application;
    return rule;
}

std::filesystem::path w(const char* text) { return std::filesystem::path(text); }

template <typename Change>
CompiledCleanupRule changed(Change&& change) {
    CompiledCleanupRule rule = valid_rule("app.x", {w("C:\\X")});
    change(rule);
    return rule;
}

struct Case {
    const char* label;
    std::vector<CompiledCleanupRule> rules;
    std::string expected;  // empty: passes
};

TEST(CatalogValidation, ChecksInOrderWithTheirTexts) {
    // The rows with two faults show the check order: schema version before the identifier, and the
    // default-selected risk check before the applicability check. Under Windows keys, nesting and
    // letter case both count as overlap, while C:\AB is not inside C:\A. The first overlapping
    // pair found, by index, is the one reported.
    const std::vector<Case> cases{
        {"schema before id", {changed([](auto& r) { r.schema_version = 2; r.id = "Bad"; })},
         "cleanup rule Bad uses an unsupported schema version"},
        {"version zero", {changed([](auto& r) { r.rule_version = 0; })}, "cleanup rule app.x must have a positive version"},
        {"upper-case id", {changed([](auto& r) { r.id = "app.Cache"; })}, "cleanup rule app.Cache has an invalid ID"},
        {"empty id", {changed([](auto& r) { r.id = ""; })}, "cleanup rule  has an invalid ID"},
        {"duplicate",
         {valid_rule("dev.npm-cache", {w("C:\\A")}), valid_rule("dev.npm-cache", {w("C:\\B")})},
         "Duplicate cleanup rule ID: dev.npm-cache"},
        {"default but not safe before applicability",
         {changed([](auto& r) { r.default_selected = true; r.risk = SourceRisk::Recoverable; r.applicability.clear(); })},
         "cleanup rule app.x is not safe and cannot be selected by default"},
        {"no applicability", {changed([](auto& r) { r.applicability.clear(); })},
         "cleanup rule app.x has no applicability probe"},
        {"high impact", {changed([](auto& r) { r.risk = SourceRisk::HighImpact; })},
         "high-impact cleanup rule app.x must use a dedicated cleaner"},
        {"candidate", {changed([](auto& r) { r.lifecycle = SourceLifecycle::Candidate; })},
         "unverified or disabled rule app.x cannot enter the production catalog"},
        {"disabled", {changed([](auto& r) { r.lifecycle = SourceLifecycle::Disabled; })},
         "unverified or disabled rule app.x cannot enter the production catalog"},
        {"deprecated passes", {changed([](auto& r) { r.lifecycle = SourceLifecycle::Deprecated; })}, ""},
        {"blank evidence", {changed([](auto& r) { r.evidence = " \t "; })},
         "cleanup rule app.x has no verification evidence"},
        {"blank date", {changed([](auto& r) { r.verified_at = "\xE3\x80\x80"; })},
         "cleanup rule app.x has no verification date"},
        {"relative root", {changed([](auto& r) { r.roots = {w("C:\\A"), w("cache")}; })},
         "cleanup rule app.x contains a non-absolute root at index 1"},
        {"nested roots", {changed([](auto& r) { r.roots = {w("C:\\A"), w("C:\\A\\B")}; })},
         "cleanup rule app.x contains overlapping roots at indexes 0 and 1"},
        {"roots differing in case", {changed([](auto& r) { r.roots = {w("C:\\A"), w("c:\\a")}; })},
         "cleanup rule app.x contains overlapping roots at indexes 0 and 1"},
        {"first overlap wins",
         {changed([](auto& r) { r.roots = {w("C:\\Z"), w("C:\\X\\p1\\Cache"), w("C:\\X\\p1\\Cache\\sub")}; })},
         "cleanup rule app.x contains overlapping roots at indexes 1 and 2"},
        {"sibling prefix passes", {changed([](auto& r) { r.roots = {w("C:\\A"), w("C:\\AB")}; })}, ""},
        {"shared root, same class and cost",
         {[] { auto r = valid_rule("system.a", {w("C:\\X")}); r.category = CleanupRuleCategory::System; return r; }(),
          [] { auto r = valid_rule("system.b", {w("c:\\x")}); r.category = CleanupRuleCategory::System; return r; }()},
         "scan plan ownership conflict: system.a and system.b use the same root and priority"},
        {"shared root, different class",
         {[] { auto r = valid_rule("system.a", {w("C:\\X")}); r.category = CleanupRuleCategory::System; return r; }(),
          valid_rule("browser.b", {w("C:\\X")})},
         ""},
        {"shared root, different matcher cost",
         {valid_rule("app.a", {w("C:\\X")}),
          [] { auto r = valid_rule("app.b", {w("C:\\X")}); r.matcher.kind = CompiledMatcherKind::FileOnly; return r; }()},
         ""},
    };
    // Two rules sharing a root conflict only when both their category and their matcher cost are
    // equal; changing either one lets the catalog pass.
    for (const auto& c : cases) {
        auto result = validate_compiled_rules(c.rules, windows_path_key_rules());
        if (c.expected.empty()) {
            EXPECT_TRUE(result.has_value()) << c.label << ": " << (result ? "" : result.error());
        } else {
            ASSERT_FALSE(result.has_value()) << c.label;
            EXPECT_EQ(result.error(), c.expected) << c.label;
        }
    }
}

TEST(CatalogValidation, PosixKeysKeepLetterCase) {
    // POSIX keys keep letter case, so Cache and cache are separate roots, while nested and
    // relative roots still fail as they do on Windows.
    const std::vector<CompiledCleanupRule> rules{valid_rule("app.x", {w("/home/a/Cache"), w("/home/a/cache")})};
    EXPECT_TRUE(validate_compiled_rules(rules, posix_path_key_rules()).has_value());
    const std::vector<CompiledCleanupRule> nested{valid_rule("app.x", {w("/home/a/cache"), w("/home/a/cache/sub")})};
    EXPECT_EQ(validate_compiled_rules(nested, posix_path_key_rules()).error(),
              "cleanup rule app.x contains overlapping roots at indexes 0 and 1");
    const std::vector<CompiledCleanupRule> relative{valid_rule("app.x", {w("home/a")})};
    EXPECT_EQ(validate_compiled_rules(relative, posix_path_key_rules()).error(),
              "cleanup rule app.x contains a non-absolute root at index 0");
}

TEST(CatalogValidation, ReturnsTheRulesInOrder) {
    const std::vector<CompiledCleanupRule> rules{valid_rule("b.x", {w("C:\\B")}), valid_rule("a.x", {w("C:\\A")})};
    auto result = validate_compiled_rules(rules, windows_path_key_rules());
    ASSERT_TRUE(result.has_value());
    // The rules come back in input order, b.x before a.x, and are not sorted by identifier.
    EXPECT_EQ(*result, rules);
}

TEST(MatcherCost, SumsAndSaturates) {
    auto leaf = [](CompiledMatcherKind kind) {
        CompiledMatcher m;
        m.kind = kind;
        return m;
    };
    CompiledMatcher downloads;
    downloads.kind = CompiledMatcherKind::AllOf;
    downloads.items = {leaf(CompiledMatcherKind::OlderThanDays), leaf(CompiledMatcherKind::ExtensionIn),
                       leaf(CompiledMatcherKind::MaxDepth)};
    EXPECT_EQ(matcher_cost(downloads), 15u);
    CompiledMatcher negated_all;
    negated_all.kind = CompiledMatcherKind::Not;
    negated_all.items = {leaf(CompiledMatcherKind::All)};
    CompiledMatcher any;
    any.kind = CompiledMatcherKind::AnyOf;
    any.items = {leaf(CompiledMatcherKind::NameEquals), negated_all};
    EXPECT_EQ(matcher_cost(any), 3u);
    CompiledMatcher wide;
    wide.kind = CompiledMatcherKind::AllOf;
    // 20000 NameGlob leaves sum past the 16-bit maximum, so the cost stops at 65535 instead of
    // wrapping.
    wide.items.assign(20'000, leaf(CompiledMatcherKind::NameGlob));
    EXPECT_EQ(matcher_cost(wide), 65535u);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
