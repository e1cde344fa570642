// Ownership inside a scan plan: matcher cost, the owner of entries and directories among nested and
// shared roots, descent, whole-root ownership and the conflict check. Paths are native to the build
// so the matchers see them as the scan would.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/cleanup/rules/ownership_conflicts.hpp"
#include "core/cleanup/rules/path_ownership.hpp"
#include "core/cleanup/rules/scan_plan.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

namespace fs = std::filesystem;

// An absolute native path from "/"-separated names.
fs::path P(std::string_view names) {
#if defined(_WIN32)
    fs::path out("C:\\");
#else
    fs::path out("/");
#endif
    // Appends each "/"-separated name as one component, so P("A/B") gives C:\A\B on Windows and
    // /A/B elsewhere.
    std::size_t pos = 0;
    while (pos < names.size()) {
        std::size_t next = names.find('/', pos);
        if (next == std::string_view::npos) next = names.size();
        out /= std::string(names.substr(pos, next - pos));
        pos = next + 1;
    }
    return out;
}

CompiledMatcher matcher_of(CompiledMatcherKind kind, std::vector<std::string> values = {}, std::uint64_t number = 0) {
    CompiledMatcher matcher;
    matcher.kind = kind;
    matcher.values = std::move(values);
    matcher.number = number;
    return matcher;
}

CompiledMatcher group_of(CompiledMatcherKind kind, std::vector<CompiledMatcher> items) {
    CompiledMatcher matcher = matcher_of(kind);
    matcher.items = std::move(items);
    return matcher;
}

// A default matcher serves as accept-all in these tests ("sys.all", "matcher all");
// owns_directories lets the rule claim directories as well as entries.
CompiledCleanupRule rule_of(std::string id, std::vector<fs::path> roots, CleanupRuleCategory category,
                            CompiledMatcher matcher = {}, bool owns_directories = false) {
    CompiledCleanupRule rule;
    rule.id = std::move(id);
    rule.roots = std::move(roots);
    rule.category = category;
    rule.matcher = std::move(matcher);
    rule.owns_directories = owns_directories;
    return rule;
}

// Every rule is marked applicable. A failed compile is reported and yields an empty plan, so the
// test goes on and finds no task instead of reading a missing value.
ScanPlan plan_of(std::vector<CompiledCleanupRule> rules) {
    std::vector<bool> applies(rules.size(), true);
    auto plan = compile_scan_plan(std::move(rules), applies, {});
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
    return plan ? std::move(*plan) : ScanPlan{};
}

// Returns the first root task whose root key contains the path's key, comparing through the plan's
// own key rules; nullptr when no root covers the path.
const RootTask* task_for(const ScanPlan& plan, const fs::path& path) {
    for (const auto& task : plan.root_tasks) {
        if (plan.path_keys->key_is_within(plan.path_keys->key(path), task.root_key)) return &task;
    }
    return nullptr;
}

// A plain 10-byte file written 400 days before the real now, so age and size tests in these rules
// never reject it.
EntryFacts file_facts() {
    EntryFacts facts;
    facts.attributes = 0x20;
    facts.size = 10;
    facts.last_write = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
    return facts;
}

// Reduces ownership to the winning rule's id, or "none" when no task covers the path or every
// candidate's matcher rejects the entry.
std::string entry_owner(const ScanPlan& plan, const fs::path& path) {
    const RootTask* task = task_for(plan, path);
    if (task == nullptr) return "none";
    const RuleActivation* owner = resolve_entry_owner_in_task(*task, path, file_facts(), plan.rules);
    return owner == nullptr ? "none" : plan.rules[owner->rule_index].id;
}

// Costs are part of the priority, as the conflict cases show. The last case feeds 20000 glob
// children and expects the cost to stop at 65535 instead of growing.
TEST(MatcherCost, SumsMinimaAndSaturates) {
    using K = CompiledMatcherKind;
    EXPECT_EQ(matcher_cost(group_of(K::AllOf, {matcher_of(K::OlderThanDays, {}, 7), matcher_of(K::ExtensionIn, {"log"}),
                                               matcher_of(K::MaxDepth, {}, 1)})),
              15);
    EXPECT_EQ(matcher_cost(group_of(K::AnyOf, {matcher_of(K::NameEquals, {"x"}), group_of(K::Not, {matcher_of(K::All)})})),
              3);
    EXPECT_EQ(matcher_cost(group_of(K::AllOf, {})), 8);
    EXPECT_EQ(matcher_cost(group_of(K::AnyOf, {})), 2);
    EXPECT_EQ(matcher_cost(group_of(K::AllOf, std::vector<CompiledMatcher>(20000, matcher_of(K::NameGlob, {"*"})))),
              65535);
}

// Per the cases: a deeper root beats a shallower one, except that a custom root beats a deeper
// catalog root; at a shared root System loses to the other classes; and when the first
// activation's matcher rejects, the next one at the same root can own the entry.
TEST(EntryOwner, NestedAndSharedRootsFollowThePrecedence) {
    using K = CompiledMatcherKind;
    const ScanPlan plan = plan_of({
        rule_of("sys.all", {P("A")}, CleanupRuleCategory::System),
        rule_of("browser.all", {P("A")}, CleanupRuleCategory::Browser),
        rule_of("dev.logs", {P("A/B")}, CleanupRuleCategory::Development, matcher_of(K::NameGlob, {"*.log"})),
        rule_of("app.all", {P("A/B")}, CleanupRuleCategory::Application),
        rule_of("custom.work", {P("W")}, CleanupRuleCategory::Custom),
        rule_of("app.cache", {P("W/cache")}, CleanupRuleCategory::Application),
        rule_of("app.single", {P("S")}, CleanupRuleCategory::Application, matcher_of(K::NameGlob, {"*.log"})),
    });
    struct Case {
        fs::path entry;
        std::string owner;
    };
    const std::vector<Case> cases = {
        {P("A/x.txt"), "browser.all"},      // same root: system loses to the other classes
        {P("A/B/x.log"), "dev.logs"},       // deeper root wins; then the more specific matcher
        {P("A/B/x.txt"), "app.all"},        // the specific matcher rejects
        {P("A/B/C/d.log"), "dev.logs"},
        {P("W/cache/f.bin"), "custom.work"},  // a custom rule beats a deeper catalog root
        {P("W/f.bin"), "custom.work"},
        {P("S/x.log"), "app.single"},
        {P("S/x.txt"), "none"},  // a single activation owns nothing its matcher rejects
        {P("Elsewhere/x.log"), "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(entry_owner(plan, c.entry), c.owner) << c.entry;

    // Charging a skipped entry asks no matcher.
    const RootTask* task = task_for(plan, P("A/B/x.txt"));
    ASSERT_NE(task, nullptr);
    // Precedence alone decides here, so dev.logs is charged for x.txt even though its glob would
    // reject the name.
    const RuleActivation* charged = highest_precedence_activation_for_path(*task, P("A/B/x.txt"), plan.rules);
    ASSERT_NE(charged, nullptr);
    EXPECT_EQ(plan.rules[charged->rule_index].id, "dev.logs");
    EXPECT_EQ(highest_precedence_activation_for_path(*task, P("Q/x"), plan.rules), nullptr);
    EXPECT_EQ(collect_candidate_activations(*task, P("A/B/x.txt")).size(), 4u);
    EXPECT_EQ(collect_candidate_activations(*task, P("A/x.txt")).size(), 2u);
}

// Only custom.dirs (index 0) claims directories. Its own root A is not owned, A/e below it is, and
// A/c/d belongs to nobody because app.cache's root A/c lies between.
TEST(DirectoryOwner, OnlyDirectoryOwningRulesBelowTheirRoot) {
    const ScanPlan plan = plan_of({
        rule_of("custom.dirs", {P("A")}, CleanupRuleCategory::Custom, {}, true),
        rule_of("app.cache", {P("A/c")}, CleanupRuleCategory::Application),
    });
    const RootTask* task = task_for(plan, P("A"));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(resolve_directory_owner_in_task(*task, P("A"), plan.rules), std::nullopt);
    EXPECT_EQ(resolve_directory_owner_in_task(*task, P("A/e"), plan.rules), std::optional<std::uint64_t>{0});
    // A catalog root lies deeper above this directory: nobody owns it.
    EXPECT_EQ(resolve_directory_owner_in_task(*task, P("A/c/d"), plan.rules), std::nullopt);
    EXPECT_TRUE(rule_owns_directory_path(plan, 0, P("A/e")));
    // Index 1 is app.cache, which does not own directories, so it owns none even below its own
    // root.
    EXPECT_FALSE(rule_owns_directory_path(plan, 1, P("A/e")));
    EXPECT_FALSE(rule_owns_directory_path(plan, 0, P("B/e")));
}

// app.shallow allows depth 1 under A, so A needs descent but A/z does not. A/x still does because
// the nested root A/x/y lies below it, and A/x/y/z does not, since it is past both limits. D has
// no limit at any depth.
TEST(Descent, FollowsDepthLimitsAndNestedRoots) {
    using K = CompiledMatcherKind;
    const ScanPlan plan = plan_of({
        rule_of("app.shallow", {P("A")}, CleanupRuleCategory::Application, matcher_of(K::MaxDepth, {}, 1)),
        rule_of("app.nested", {P("A/x/y")}, CleanupRuleCategory::Application, matcher_of(K::MaxDepth, {}, 1)),
        rule_of("app.deep", {P("D")}, CleanupRuleCategory::Application),
    });
    const RootTask* a = task_for(plan, P("A"));
    const RootTask* d = task_for(plan, P("D"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(root_task_needs_descent(*a, P("A"), plan.rules));
    EXPECT_FALSE(root_task_needs_descent(*a, P("A/z"), plan.rules));
    EXPECT_TRUE(root_task_needs_descent(*a, P("A/x"), plan.rules));  // a root lies further down
    EXPECT_TRUE(root_task_needs_descent(*a, P("A/x/y"), plan.rules));
    EXPECT_FALSE(root_task_needs_descent(*a, P("A/x/y/z"), plan.rules));
    EXPECT_TRUE(root_task_needs_descent(*d, P("D/a/b/c"), plan.rules));  // no limit
}

// What a walk works out once for a directory gives every entry below it the owner and every
// directory below it the descent that the per-path answers give.
TEST(OwnershipBelow, AgreesWithThePerPathAnswers) {
    using K = CompiledMatcherKind;
    const ScanPlan plan = plan_of({
        rule_of("sys.all", {P("A")}, CleanupRuleCategory::System, matcher_of(K::MaxDepth, {}, 4)),
        rule_of("dev.logs", {P("A/B")}, CleanupRuleCategory::Development,
                group_of(K::AllOf, {matcher_of(K::NameGlob, {"*.log"}), matcher_of(K::MaxDepth, {}, 2)})),
        rule_of("app.all", {P("A/B")}, CleanupRuleCategory::Application),
        rule_of("app.seg", {P("S")}, CleanupRuleCategory::Application, matcher_of(K::PathSegmentIn, {"keep"})),
    });
    // A boundary lies further down: nothing is settled there.
    const RootTask* a = task_for(plan, P("A"));
    ASSERT_NE(a, nullptr);
    // A has the nested root A/B below it and Elsewhere is under no root, so neither can be settled
    // once for everything below it.
    EXPECT_FALSE(ownership_below(*a, P("A"), plan.rules).has_value());
    EXPECT_FALSE(ownership_below(*a, P("Elsewhere"), plan.rules).has_value());

    struct Case {
        std::string directory;
        std::vector<std::string> below;  // "/"-separated names below the directory
    };
    const std::vector<Case> cases = {
        {"A/B", {"x.log", "x.txt", "c/x.log", "c/d/x.log", "c/d/e/f/x.log"}},
        {"A/B/c", {"x.log", "d/x.log", "d/e/x.txt"}},
        {"A/other", {"x.log", "a/b/x.log", "a/b/c/x.log"}},
        {"S", {"x", "keep/x", "a/keep/b/x", "a/b/x"}},
    };
    for (const auto& c : cases) {
        const fs::path directory = P(c.directory);
        const RootTask* task = task_for(plan, directory);
        ASSERT_NE(task, nullptr) << c.directory;
        const auto below = ownership_below(*task, directory, plan.rules);
        ASSERT_TRUE(below.has_value()) << c.directory;
        for (const auto& relative : c.below) {
            const fs::path entry = P(c.directory + "/" + relative);
            // Depth counts components of the relative path, so "c/d/x.log" gives 3, measured from
            // the directory given to ownership_below.
            const auto depth = static_cast<std::uint64_t>(std::count(relative.begin(), relative.end(), '/') + 1);
            util::LazyPath path(entry);
            const fs::path name = entry.filename();
            // The entry is described by its name, its depth below the directory and a lazily built
            // full path, and the result must match resolving the full path directly.
            const auto* settled = resolve_entry_owner_below(*below, EntryPlace{name, depth, path}, file_facts(), plan.rules);
            const RuleActivation* expected = resolve_entry_owner_in_task(*task, entry, file_facts(), plan.rules);
            EXPECT_EQ(settled == nullptr ? nullptr : settled->activation, expected) << entry;
            // The entry's parent as a directory: the same descent either way.
            EXPECT_EQ(descent_needed_below(*below, depth - 1),
                      root_task_needs_descent(*task, entry.parent_path(), plan.rules))
                << entry;
        }
    }
}

// Rules are numbered by position: app.a loses A to the nested app.cache, app.b shares B with
// sys.b, and app.c owns only its exact root C, not C/sub and not Z.
TEST(WholeRootOwnership, NoOtherRuleAtOrBelowTheRoot) {
    const ScanPlan plan = plan_of({
        rule_of("app.a", {P("A")}, CleanupRuleCategory::Application),
        rule_of("app.cache", {P("A/cache")}, CleanupRuleCategory::Application),
        rule_of("app.b", {P("B")}, CleanupRuleCategory::Application),
        rule_of("sys.b", {P("B")}, CleanupRuleCategory::System),
        rule_of("app.c", {P("C")}, CleanupRuleCategory::Application),
    });
    EXPECT_FALSE(rule_owns_root_without_nested_owner(plan.root_tasks, 0, P("A")));
    EXPECT_TRUE(rule_owns_root_without_nested_owner(plan.root_tasks, 1, P("A/cache")));
    EXPECT_FALSE(rule_owns_root_without_nested_owner(plan.root_tasks, 2, P("B")));
    EXPECT_TRUE(rule_owns_root_without_nested_owner(plan.root_tasks, 4, P("C")));
    EXPECT_FALSE(rule_owns_root_without_nested_owner(plan.root_tasks, 4, P("C/sub")));
    EXPECT_FALSE(rule_owns_root_without_nested_owner(plan.root_tasks, 4, P("Z")));
}

// Rules at the same root with the same class and the same matcher cost are refused; Application
// and Ai share a class, and custom rules are never refused. The compiled plan may name the pair
// out of input order (ai.two before app.one).
TEST(OwnershipConflict, SameRootAndPriorityIsRefused) {
    using K = CompiledMatcherKind;
    struct Case {
        const char* what;
        CompiledCleanupRule first;
        CompiledCleanupRule second;
        std::string expected;  // empty: passes
    };
    const std::vector<Case> cases = {
        {"two system rules, matcher all", rule_of("sys.one", {P("X")}, CleanupRuleCategory::System),
         rule_of("sys.two", {P("X")}, CleanupRuleCategory::System),
         "scan plan ownership conflict: sys.one and sys.two use the same root and priority"},
        {"matcher costs differ", rule_of("sys.one", {P("X")}, CleanupRuleCategory::System),
         rule_of("sys.two", {P("X")}, CleanupRuleCategory::System, matcher_of(K::FileOnly)), ""},
        {"classes differ", rule_of("browser.one", {P("X")}, CleanupRuleCategory::Browser),
         rule_of("sys.two", {P("X")}, CleanupRuleCategory::System), ""},
        {"same class, other categories", rule_of("app.one", {P("X")}, CleanupRuleCategory::Application),
         rule_of("ai.two", {P("X")}, CleanupRuleCategory::Ai),
         "scan plan ownership conflict: ai.two and app.one use the same root and priority"},
        {"custom rules never conflict", rule_of("custom.a", {P("X")}, CleanupRuleCategory::Custom),
         rule_of("custom.b", {P("X")}, CleanupRuleCategory::Custom), ""},
        {"nested roots", rule_of("sys.one", {P("X")}, CleanupRuleCategory::System),
         rule_of("sys.two", {P("X/y")}, CleanupRuleCategory::System), ""},
    };
    for (const auto& c : cases) {
        // Both rules are marked applicable and the third argument is left empty, as in plan_of.
        auto plan = compile_scan_plan({c.first, c.second}, {true, true}, {});
        EXPECT_EQ(plan ? std::string() : plan.error(), c.expected) << c.what;
    }
    // The catalog check sees every root in rule order, whatever the applicability; one rule
    // naming a root twice conflicts with itself.
    const std::vector<CompiledCleanupRule> catalog = {rule_of("sys.two", {P("X")}, CleanupRuleCategory::System),
                                                      rule_of("sys.one", {P("X")}, CleanupRuleCategory::System)};
    auto checked = check_catalog_ownership_conflicts(catalog, platform_path_key_rules());
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), "scan plan ownership conflict: sys.two and sys.one use the same root and priority");
    const std::vector<CompiledCleanupRule> twice = {rule_of("app.twice", {P("X"), P("X")}, CleanupRuleCategory::Application)};
    EXPECT_FALSE(check_catalog_ownership_conflicts(twice, platform_path_key_rules()).has_value());
}

// Key rules are chosen explicitly instead of by the build, so both checks run on any platform:
// Windows keys make "C:\Temp" and "c:\temp\" the same root, while POSIX keys keep "/Temp" and
// "/temp" apart.
TEST(OwnershipConflict, RootsCompareByTheTargetsKeys) {
    const auto windows = windows_path_key_rules();
    const std::vector<CompiledCleanupRule> rules = {rule_of("sys.a", {"C:\\Temp"}, CleanupRuleCategory::System),
                                                    rule_of("sys.b", {"c:\\temp\\"}, CleanupRuleCategory::System)};
    EXPECT_FALSE(check_catalog_ownership_conflicts(rules, windows).has_value());
    const std::vector<CompiledCleanupRule> posix = {rule_of("sys.a", {"/Temp"}, CleanupRuleCategory::System),
                                                    rule_of("sys.b", {"/temp"}, CleanupRuleCategory::System)};
    EXPECT_TRUE(check_catalog_ownership_conflicts(posix, posix_path_key_rules()).has_value());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
