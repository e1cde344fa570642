// The scan plan: task placement, the boundary trie, scheduling, the rules that finish without I/O,
// and the plan id's exact byte stream and sensitivity. Windows-style roots go through the Windows
// path keys, which are pure text, so both targets run these.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/cleanup/rules/scan_plan.hpp"
#include "base/blake3.hpp"
#include "support/log_capture.hpp"

namespace sorrelbay::core::cleanup::rules {
namespace {

namespace fs = std::filesystem;

CompiledMatcher matcher_of(CompiledMatcherKind kind, std::vector<std::string> values = {}, std::uint64_t number = 0) {
    CompiledMatcher matcher;
    matcher.kind = kind;
    matcher.values = std::move(values);
    matcher.number = number;
    return matcher;
}

CompiledCleanupRule rule_of(std::string id, std::vector<fs::path> roots,
                            CleanupRuleCategory category = CleanupRuleCategory::Application,
                            CompiledMatcher matcher = {}) {
    CompiledCleanupRule rule;
    rule.id = std::move(id);
    rule.roots = std::move(roots);
    rule.category = category;
    rule.matcher = std::move(matcher);
    rule.evidence = "evidence";
    rule.verified_at = "2026-01-01";
    return rule;
}

ScanPlanContext windows_context() { return {windows_path_key_rules(), SourcePlatform::Windows}; }

ScanPlan compile_ok(std::vector<CompiledCleanupRule> rules, std::vector<fs::path> volumes = {},
                    std::vector<bool> applies = {}, const ScanPlanContext& context = windows_context()) {
    // An empty applies vector means every rule passes its applicability check, so most tests pass
    // only rules and volumes.
    if (applies.empty()) applies.assign(rules.size(), true);
    auto plan = compile_scan_plan(std::move(rules), applies, volumes, context);
    // The error text is read only when compilation failed. The returned empty plan then makes the
    // caller's later checks fail instead of crashing.
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
    return plan ? std::move(*plan) : ScanPlan{};
}

// Collects each task's root_key in plan order. That is the folded comparison key, such as "c:\\a",
// not the path as written, so tests can check scheduling order across spellings.
std::vector<std::string> task_roots(const ScanPlan& plan) {
    std::vector<std::string> roots;
    for (const auto& task : plan.root_tasks) roots.push_back(task.root_key);
    return roots;
}

// ---- the byte stream ----

void put_u64(std::string& out, std::uint64_t value) {
    // Little-endian: byte i holds bits 8i to 8i+7, so the value 3 is written as 03 followed by
    // seven zero bytes.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The length prefix keeps adjacent fields from running together: "ab" then "c" encodes differently
// from "a" then "bc".
void put_text(std::string& out, std::string_view text) {
    put_u64(out, text.size());
    out.append(text);
}

TEST(ScanPlanId, EmptyRuleListHashesTheDomainTagFieldAlone) {
    const ScanPlan plan = compile_ok({});
    EXPECT_TRUE(plan.root_tasks.empty());
    EXPECT_TRUE(plan.completed_without_io.empty());
    std::string stream;
    put_text(stream, "sorrelbay-scan-plan-v3");
    // The 22-character tag gives a first length byte of 0x16 followed by seven zeros. This checks
    // put_text's prefix layout before the hash is compared.
    ASSERT_EQ(stream.substr(0, 8), std::string("\x16\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(plan.plan_id, util::blake3_hex(stream));
    // 64 hex characters are BLAKE3's 32-byte default output.
    EXPECT_EQ(plan.plan_id.size(), 64u);
}

TEST(ScanPlanId, IsBlake3OverTheCanonicalEncoding) {
    // One applying rule with a mixed-case root and a nested matcher, one rule that fails its
    // applicability: every field in its place, paths as comparison keys.
    CompiledMatcher matcher = matcher_of(CompiledMatcherKind::AllOf);
    matcher.items.push_back(matcher_of(CompiledMatcherKind::NameGlob, {"*.log", "*.tmp"}));
    CompiledMatcher negated = matcher_of(CompiledMatcherKind::Not);
    negated.items.push_back(matcher_of(CompiledMatcherKind::MaxDepth, {}, 3));
    matcher.items.push_back(negated);
    auto first = rule_of("app.one", {"C:\\Cache\\Dir\\"}, CleanupRuleCategory::Browser, matcher);
    first.rule_version = 7;
    first.requires_app_close = true;
    first.execution_kind = CleanupExecutionKind::DeleteWholeRoot;
    auto second = rule_of("custom.two", {"D:\\X"}, CleanupRuleCategory::Custom,
                          matcher_of(CompiledMatcherKind::OlderThanDays, {}, 30));
    second.owns_directories = true;
    const ScanPlan plan = compile_ok({first, second}, {"C:\\"}, {true, false});

    // The stream as asserted here: per rule, a record tag, id, version, platform, category,
    // execution kind, two flag bytes, the matcher tree, the root keys and the I/O class. Then, per
    // task, its keys and activations.
    std::string s;
    put_text(s, "sorrelbay-scan-plan-v3");
    put_text(s, "compiled-rule");
    put_text(s, "app.one");
    // rule_version is written as four little-endian bytes, not through put_u64, so 7 becomes 07 00
    // 00 00.
    s.append(std::string("\x07\0\0\0", 4));
    put_text(s, "windows");
    put_text(s, "browser");
    put_text(s, "delete-whole-root");
    // requires_app_close, then owns_directories, one byte each: true is 01 and false is 00.
    s.push_back('\x01');
    s.push_back('\x00');
    // Matchers are written depth-first by kind name. all-of follows its name with an item count
    // and then each item.
    put_text(s, "all-of");
    put_u64(s, 2);
    // name-glob writes its value count, then each pattern as text.
    put_text(s, "name-glob");
    put_u64(s, 2);
    put_text(s, "*.log");
    put_text(s, "*.tmp");
    // not carries no count; its single item follows directly.
    put_text(s, "not");
    put_text(s, "max-depth");
    // Numeric matchers such as max-depth and older-than-days write their number as a u64.
    put_u64(s, 3);
    // Root count, then each root as a key. "C:\\Cache\\Dir\\" is lowercased and loses its trailing
    // separator.
    put_u64(s, 1);
    put_text(s, "c:\\cache\\dir");
    // app.one applies and has a root, so its class is requires-io.
    put_text(s, "requires-io");
    put_text(s, "compiled-rule");
    put_text(s, "custom.two");
    // rule_version was left at its default, which this stream expects to encode as 1.
    s.append(std::string("\x01\0\0\0", 4));
    put_text(s, "windows");
    put_text(s, "custom");
    // The default execution kind, which rule_of never sets.
    put_text(s, "delete-matching-contents");
    s.push_back('\x00');
    s.push_back('\x01');
    put_text(s, "older-than-days");
    put_u64(s, 30);
    put_u64(s, 1);
    put_text(s, "d:\\x");
    // custom.two still has a root, but its applicability flag is false, so it is classed as
    // finishing without I/O.
    put_text(s, "completed-without-io");
    put_text(s, "root-task");
    // Volume key, then root key. The listed volume "C:\\" keeps its separator as "c:\\".
    put_text(s, "c:\\");
    put_text(s, "c:\\cache\\dir");
    // One activation per rule on the task: rule id, then boundary key. custom.two gets no task, so
    // D: appears nowhere after its rule record.
    put_text(s, "rule-activation");
    put_text(s, "app.one");
    put_text(s, "c:\\cache\\dir");
    EXPECT_EQ(plan.plan_id, util::blake3_hex(s));
}

TEST(ScanPlanId, CompiledTwiceFromTheSameRulesGivesTheSameId) {
    // Covers a rootless rule, roots on two volumes and a root nested under another rule's root.
    const std::vector<CompiledCleanupRule> rules = {
        rule_of("a.one", {"C:\\A", "D:\\B"}), rule_of("b.two", {"C:\\A\\x"}, CleanupRuleCategory::System),
        rule_of("c.three", {})};
    const std::vector<fs::path> volumes = {"C:\\", "D:\\"};
    EXPECT_EQ(compile_ok(rules, volumes).plan_id, compile_ok(rules, volumes).plan_id);
}

// Each case edits one field of a fresh copy of the base rules. changes_id says whether the id must
// differ from base. Spellings that fold to the same key and descriptive metadata must leave it
// unchanged.
TEST(ScanPlanId, ChangesExactlyWithTheFieldsItCovers) {
    const auto base_rules = [] {
        return std::vector<CompiledCleanupRule>{rule_of("a.one", {"C:\\A"}, CleanupRuleCategory::Application,
                                                        matcher_of(CompiledMatcherKind::NameGlob, {"*.log"})),
                                                rule_of("b.two", {"C:\\B"}, CleanupRuleCategory::System)};
    };
    const std::string base = compile_ok(base_rules()).plan_id;

    struct Case {
        const char* what;
        std::function<void(std::vector<CompiledCleanupRule>&)> change;
        bool changes_id;
    };
    const std::vector<Case> cases = {
        {"rule id", [](auto& r) { r[0].id = "a.other"; }, true},
        {"rule version", [](auto& r) { r[0].rule_version = 2; }, true},
        {"category, same class", [](auto& r) { r[0].category = CleanupRuleCategory::Browser; }, true},
        {"execution kind", [](auto& r) { r[0].execution_kind = CleanupExecutionKind::DeleteWholeRoot; }, true},
        {"requires app close", [](auto& r) { r[0].requires_app_close = true; }, true},
        {"owns directories", [](auto& r) { r[0].owns_directories = true; }, true},
        {"matcher value", [](auto& r) { r[0].matcher.values[0] = "*.tmp"; }, true},
        {"matcher kind", [](auto& r) { r[0].matcher.kind = CompiledMatcherKind::NameEquals; }, true},
        {"root added", [](auto& r) { r[1].roots.push_back("C:\\C"); }, true},
        {"root moved", [](auto& r) { r[1].roots[0] = "C:\\B2"; }, true},
        {"rule order", [](auto& r) { std::swap(r[0], r[1]); }, true},
        {"root spelled in another case", [](auto& r) { r[0].roots[0] = "c:\\a\\"; }, false},
        {"root with forward slashes", [](auto& r) { r[0].roots[0] = "C:/A"; }, false},
        {"evidence", [](auto& r) { r[0].evidence = "other"; }, false},
        {"verification date", [](auto& r) { r[0].verified_at = "runtime"; }, false},
        {"lifecycle", [](auto& r) { r[0].lifecycle = SourceLifecycle::Stable; }, false},
        {"schema version", [](auto& r) { r[0].schema_version = 4; }, false},
        {"risk", [](auto& r) { r[0].risk = SourceRisk::Safe; }, false},
        {"selection flags", [](auto& r) { r[0].default_selected = r[0].recommended_selected = true; }, false},
        {"stopped processes", [](auto& r) { r[0].required_stopped_processes = {"app.exe"}; }, false},
        {"applicability conditions", [](auto& r) { r[0].applicability.emplace_back(); }, false},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps the edits from piling up.
        auto rules = base_rules();
        c.change(rules);
        EXPECT_EQ(compile_ok(std::move(rules)).plan_id != base, c.changes_id) << c.what;
    }

    // The applicability outcome and the volumes enter through the without-I/O class and the tasks.
    EXPECT_NE(compile_ok(base_rules(), {}, {true, false}).plan_id, base) << "applicability";
    // A volume at C:\\A becomes the task's volume key in place of "c:\\", changing the root-task
    // record.
    EXPECT_NE(compile_ok(base_rules(), {"C:\\A"}).plan_id, base) << "a deeper volume";
    EXPECT_EQ(compile_ok(base_rules(), {"C:\\"}).plan_id, base) << "the drive root listed or not";
    // No root lies under D:\\, so no task or key changes.
    EXPECT_EQ(compile_ok(base_rules(), {"D:\\"}).plan_id, base) << "a volume holding no root";
    ScanPlanContext linux_named = windows_context();
    linux_named.platform = SourcePlatform::Linux;
    // The platform name is written into every rule record.
    EXPECT_NE(compile_ok(base_rules(), {}, {}, linux_named).plan_id, base) << "platform";
}

// ---- placement, trie, scheduling ----

TEST(ScanPlan, RuleCountMustMatchTheApplicabilityFlags) {
    // Two flags for one rule is a mismatch, and it is refused before any placement.
    auto plan = compile_scan_plan({rule_of("a", {"C:\\A"})}, {true, true}, {}, windows_context());
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), "scan plan rule count does not match applicability results");
}

// Rule b fails applicability and rule c has no roots. Both land in completed_without_io as indices
// into plan.rules, which keeps input order, and only a's root becomes a task.
TEST(ScanPlan, FailingAndRootlessRulesFinishWithoutIo) {
    const ScanPlan plan = compile_ok({rule_of("a", {"C:\\A"}), rule_of("b", {"C:\\B"}), rule_of("c", {})}, {},
                                     {true, false, true});
    ASSERT_EQ(plan.rule_count(), 3u);
    EXPECT_EQ(plan.rules[1].id, "b");
    EXPECT_EQ(plan.completed_without_io, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(task_roots(plan), (std::vector<std::string>{"c:\\a"}));
}

// The inner root merges into the outer one's task. Activations are ordered shallowest first:
// outer, at depth 3 for C:\\A, comes before inner, at depth 4, though "inner" sorts first by id.
// The trie's root node holds activation 0, and its child keyed by the folded component "b" holds
// activation 1.
TEST(ScanPlan, NestedRootsShareTheOuterTaskWithATrieNodePerLevel) {
    const ScanPlan plan = compile_ok({rule_of("inner", {"C:\\A\\B"}), rule_of("outer", {"C:\\A"})});
    ASSERT_EQ(plan.root_task_count(), 1u);
    const RootTask& task = plan.root_tasks[0];
    EXPECT_EQ(task.root, fs::path("C:\\A"));
    EXPECT_EQ(task.volume, fs::path("C:\\"));
    ASSERT_EQ(task.activations.size(), 2u);
    EXPECT_EQ(task.activations[0].rule_index, 1u);
    EXPECT_EQ(task.activations[0].depth, 3u);
    EXPECT_EQ(task.activations[1].depth, 4u);
    EXPECT_EQ(task.boundary_nodes.front().activation_indices, (std::vector<std::uint64_t>{0}));
    ASSERT_EQ(task.boundary_nodes.front().children.count("b"), 1u);
    EXPECT_EQ(task.boundary_nodes[task.boundary_nodes.front().children.at("b")].activation_indices,
              (std::vector<std::uint64_t>{1}));
}

TEST(ScanPlan, SharedRootOfDifferentPrioritiesIsOneTaskInRuleIdOrder) {
    // Three spellings fold to "c:\\a", so there is one task. Activations run a.app, m.app, z.sys
    // (rule indices 2, 1, 0) by id, whatever the category. The trie node's indices point into
    // activations, not into rules.
    const ScanPlan plan = compile_ok({rule_of("z.sys", {"C:\\A"}, CleanupRuleCategory::System),
                                      rule_of("m.app", {"c:\\a\\"}, CleanupRuleCategory::Application),
                                      rule_of("a.app", {"C:/A"}, CleanupRuleCategory::Application,
                                              matcher_of(CompiledMatcherKind::FileOnly))});
    ASSERT_EQ(plan.root_task_count(), 1u);
    std::vector<std::uint64_t> order;
    for (const auto& activation : plan.root_tasks[0].activations) order.push_back(activation.rule_index);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 1, 0}));
    EXPECT_EQ(plan.root_tasks[0].boundary_nodes.front().activation_indices, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(ScanPlan, VolumesDecidePlacement) {
    // Not listed: the drive root; a share: the share root; deepest listed volume wins; a nested
    // volume splits the task.
    const ScanPlan plan = compile_ok({rule_of("a", {"D:\\x", "\\\\server\\share\\dir", "C:\\data\\mnt\\cache"}),
                                      rule_of("b", {"C:\\data"})},
                                     {"C:\\", "C:\\data\\mnt"});
    // Four roots give four tasks. C:\\data and C:\\data\\mnt\\cache stay apart because the listed
    // volume C:\\data\\mnt sits between them.
    ASSERT_EQ(plan.root_task_count(), 4u);
    std::map<std::string, std::string> volume_of;
    for (const auto& task : plan.root_tasks) volume_of[task.root_key] = task.volume_key;
    EXPECT_EQ(volume_of["d:\\x"], "d:\\");
    EXPECT_EQ(volume_of["\\\\server\\share\\dir"], "\\\\server\\share");  // keys drop the separator
    // With no volumes, a UNC root falls back to its server-and-share prefix, returned as a path
    // that keeps the trailing separator.
    EXPECT_EQ(deepest_containing_volume({}, "\\\\server\\share\\dir", windows_path_key_rules()),
              fs::path("\\\\server\\share\\"));
    EXPECT_EQ(volume_of["c:\\data"], "c:\\");
    EXPECT_EQ(volume_of["c:\\data\\mnt\\cache"], "c:\\data\\mnt");

    const std::vector<fs::path> tie = {"C:\\", "c:\\"};
    // Two spellings of one volume tie in depth. The second listed entry is returned, with its own
    // spelling kept.
    EXPECT_EQ(deepest_containing_volume(tie, "C:\\x", windows_path_key_rules()).native(), fs::path("c:\\").native());
    // An empty volume list falls back to the drive root.
    EXPECT_EQ(deepest_containing_volume({}, "C:\\Users\\me\\AppData", windows_path_key_rules()), fs::path("C:\\"));
}

TEST(ScanPlan, TasksInterleaveByRuleGroup) {
    // Expected order: the C: tasks follow their owning rules r0, r2, r5 rather than key order,
    // where "c:\\a" would come first. The D: task comes last though r0 lists it first. The
    // rootless rules add no tasks.
    const ScanPlan plan = compile_ok({rule_of("r0", {"D:\\cache", "C:\\tmp"}), rule_of("r1", {}),
                                      rule_of("r2", {"C:\\x"}), rule_of("r3", {}), rule_of("r4", {}),
                                      rule_of("r5", {"C:\\a"})});
    EXPECT_EQ(task_roots(plan), (std::vector<std::string>{"c:\\tmp", "c:\\x", "c:\\a", "d:\\cache"}));
}

TEST(ScanPlan, BoundaryOutsideTheTaskRootIsRefused) {
    // A hand-built task. path_keys must be set, since index_task_boundaries compares keys through
    // it.
    RootTask task;
    task.path_keys = std::make_shared<const PathKeyRules>(windows_path_key_rules());
    task.root = "C:\\A";
    task.root_key = "c:\\a";
    // The boundary C:\\B is a sibling of the task root C:\\A, not below it.
    auto added = index_task_boundaries(task, RuleActivation{"C:\\B", 0, 2});
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), "scan plan contains a rule boundary outside its task root");
}

#if !defined(_WIN32)
// Only the components below a task root must be Unicode: a home folder whose own name is not UTF-8
// still gets its nested roots, while a nested root whose name below the task root is not stays out.
TEST(ScanPlan, OnlyTheComponentsBelowATaskRootMustBeUnicode) {
    // POSIX keys are byte-exact, unlike the Windows keys used elsewhere.
    const ScanPlanContext posix{posix_path_key_rules(), SourcePlatform::Linux};
    const fs::path home("/home/jos\xe9");
    const ScanPlan plan =
        compile_ok({rule_of("outer", {home / ".cache"}), rule_of("inner", {home / ".cache" / "thumbs"})}, {}, {}, posix);
    ASSERT_EQ(plan.root_task_count(), 1u);
    EXPECT_EQ(plan.root_tasks[0].boundary_nodes.front().children.count("thumbs"), 1u);
    // The component below the task root /data is not valid UTF-8. It is refused with the same
    // message as a boundary that lies outside the root.
    auto refused = compile_scan_plan({rule_of("outer", {"/data"}), rule_of("inner", {fs::path("/data/caf\xe9")})},
                                     {true, true}, {}, posix);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "scan plan contains a rule boundary outside its task root");
}
#endif

TEST(ScanPlan, ConflictingCatalogRootsAreRefusedWithBothIds) {
    // Both System rules fold to "c:\\x". The error lists the ids sorted, sys.a before sys.b,
    // whatever the input order.
    auto conflict = compile_scan_plan({rule_of("sys.b", {"C:\\X"}, CleanupRuleCategory::System),
                                       rule_of("sys.a", {"c:\\x"}, CleanupRuleCategory::System)},
                                      {true, true}, {}, windows_context());
    ASSERT_FALSE(conflict.has_value());
    EXPECT_EQ(conflict.error(), "scan plan ownership conflict: sys.a and sys.b use the same root and priority");
    // A rule whose applicability fails takes no part.
    EXPECT_TRUE(compile_scan_plan({rule_of("sys.b", {"C:\\X"}, CleanupRuleCategory::System),
                                   rule_of("sys.a", {"c:\\x"}, CleanupRuleCategory::System)},
                                  {true, false}, {}, windows_context())
                    .has_value());
}

TEST(ScanPlan, PathIdentityFollowsTheBuildTarget) {
    // Picks the key rules of the build target, so the expected counts differ per branch.
    const ScanPlanContext context = running_scan_plan_context();
#if defined(_WIN32)
    // The categories differ so that the shared root merges rather than hitting the same-root,
    // same-priority conflict.
    const ScanPlan plan = compile_ok({rule_of("a", {"C:\\Data"}), rule_of("b", {"c:\\data\\"},
                                                                          CleanupRuleCategory::System)},
                                     {}, {}, context);
    EXPECT_EQ(plan.root_task_count(), 1u);
#else
    const ScanPlan plan = compile_ok({rule_of("a", {"/Data"}), rule_of("b", {"/data/"}, CleanupRuleCategory::System)},
                                     {}, {}, context);
    // Differing case stays distinct under POSIX keys, but repeated trailing separators still fold,
    // as the equal ids below show.
    EXPECT_EQ(plan.root_task_count(), 2u);  // byte-exact: two places
    EXPECT_EQ(compile_ok({rule_of("a", {"/data"})}, {}, {}, context).plan_id,
              compile_ok({rule_of("a", {"/data//"})}, {}, {}, context).plan_id);
#endif
}

TEST(ScanPlan, CompiledLineCarriesTheCounts) {
    const ScanPlan plan = compile_ok({rule_of("a", {"C:\\A"}), rule_of("b", {})});
    // rule_count is 2. a's root makes the single task, and rootless b is the one rule finishing
    // without I/O.
    EXPECT_EQ(scan_plan_compiled_event(plan), "cleanup_scan_plan_compiled plan_id=" + plan.plan_id +
                                                  " root_task_count=1 rule_count=2 completed_without_io=1");
    // The capture is taken at info level. The compiled line must appear exactly once, carrying
    // both the event name and the plan id.
    const sorrelbay::test::LogCapture log("info");
    log_scan_plan_compiled(plan);
    EXPECT_EQ(log.matching({"cleanup_scan_plan_compiled", plan.plan_id}).size(), 1u);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::rules
