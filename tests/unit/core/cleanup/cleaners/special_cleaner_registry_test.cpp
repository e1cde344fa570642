/*
 * Tests the special cleaner registry in two ways: first through a hand-built registry whose fake
 * groups append to one shared call log, then through the free functions backed by the process's
 * own registry. The fixture wires scripted command cleaners, a selection-taking group, the
 * universal-binary group and a two-rule project fake into one registry; the project fake is passed
 * both as the project row group and as the project cleaner. Previews run the project group first
 * but list its rows last. Dispatch runs the other rules one at a time, then all project rules in
 * one batch, and returns results in request order. Cancellation, selection routing and unknown
 * identifiers each turn into a fixed failed or blocked result carrying the owning group's action
 * kind.
 */
#include "core/cleanup/cleaners/special_cleaner_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "core/cleanup/cleaners/ai_model_store/ai_model_providers.hpp"
#include "core/cleanup/cleaners/ai_model_store/ai_model_snapshot_store.hpp"
#include "core/cleanup/cleaners/command_cleaner_group.hpp"
#include "core/cleanup/cleaners/conda_cache_cleaner.hpp"
#include "core/cleanup/cleaners/docker_build_cache_cleaner.hpp"
#include "core/cleanup/cleaners/placeholder_row_groups.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_artifact_catalog.hpp"
#include "core/cleanup/cleaners/project_artifacts/project_artifact_group.hpp"
#include "core/cleanup/cleaners/universal_binary_group.hpp"
#include "core/cleanup/cleaners/windows_system_cleanup_table.hpp"
#include "core/cleanup/rules/running_platform.hpp"
#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/ai_model_store/ai_model_test_support.hpp"
#include "unit/core/cleanup/cleaners/command_cleaner_fakes.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using namespace test;

// Sets only the identifier and status; every other field keeps its default, so fake rows stay
// comparable by identifier and status alone.
RuleScanResult row_of(std::string_view rule_id, RuleScanStatus status) {
    RuleScanResult row;
    row.rule_id = std::string(rule_id);
    row.status = status;
    return row;
}

// Builds a completed result, used by the fakes to answer a dispatch without touching the
// filesystem.
CleanupActionResult completed(std::string_view rule_id, CleanupActionKind kind) {
    CleanupActionResult result;
    result.rule_id = std::string(rule_id);
    result.action_kind = kind;
    result.status = CleanupActionStatus::completed;
    return result;
}

// A group of one rule that takes selections, like the Dropbox cache cleaner; it records its calls.
class RecordingGroup final : public SpecialCleanerGroup {
public:
    // Keeps a reference to the caller's call log, so that vector must outlive the group; the
    // fixture declares it before any member that uses it.
    RecordingGroup(std::string name, std::string rule_id, std::vector<std::string>& calls)
        : name_(std::move(name)), rule_id_(std::move(rule_id)), calls_(calls) {}
    std::string_view group_name() const override { return name_; }
    bool owns_rule(std::string_view rule_id) const override { return rule_id == rule_id_; }
    std::uint64_t rule_count() const override { return 1; }
    // The fallback row says limited while preview says found, so a test can tell which path
    // produced a row.
    std::vector<RuleScanResult> fallback_rows() const override { return {row_of(rule_id_, RuleScanStatus::limited)}; }
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput&) const override {
        calls_.push_back("preview " + rule_id_);
        return {row_of(rule_id_, RuleScanStatus::found)};
    }
    CleanupActionKind action_kind(std::string_view) const override { return CleanupActionKind::delete_; }
    // Every rule accepts a selection, so the registry forwards the caller's filter to apply
    // instead of refusing the rule.
    bool takes_source_selection(std::string_view) const override { return true; }
    CleanupActionResult apply(std::string_view rule_id, const SourceFilter* selection,
                              const SpecialCleanerDispatchInput&) const override {
        // Appends " with selection" only when a non-null filter arrives, letting the routing test
        // see that the filter was forwarded.
        calls_.push_back("apply " + std::string(rule_id) + (selection ? " with selection" : ""));
        return completed(rule_id, CleanupActionKind::delete_);
    }

private:
    std::string name_;
    std::string rule_id_;
    std::vector<std::string>& calls_;
};

// Both sides of the project-artifact cleaner: its rows and its apply.
class FakeProjectArtifacts final : public SpecialRowGroup, public ProjectArtifactCleanerGroup {
public:
    // One object plays both roles: the registry reads its rows through the row-group side and runs
    // its rules through the cleaner side.
    FakeProjectArtifacts(std::vector<std::string> rule_ids, std::vector<std::string>& calls)
        : rule_ids_(std::move(rule_ids)), calls_(calls) {}
    std::string_view group_name() const override { return "projectArtifacts"; }
    bool owns_rule(std::string_view rule_id) const override {
        return std::find(rule_ids_.begin(), rule_ids_.end(), rule_id) != rule_ids_.end();
    }
    std::uint64_t rule_count() const override { return rule_ids_.size(); }
    std::vector<RuleScanResult> fallback_rows() const override {
        std::vector<RuleScanResult> rows;
        for (const auto& id : rule_ids_) rows.push_back(row_of(id, RuleScanStatus::limited));
        return rows;
    }
    // Logs a single "preview projects" entry however many rules it owns; every row comes back
    // clean.
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput&) const override {
        calls_.push_back("preview projects");
        std::vector<RuleScanResult> rows;
        for (const auto& id : rule_ids_) rows.push_back(row_of(id, RuleScanStatus::clean));
        return rows;
    }
    // Logs one entry that lists every identifier in the order received, so a test can check that
    // the registry sent all project rules in one batch and in request order.
    std::vector<CleanupActionResult> execute(const std::vector<std::string>& rule_ids,
                                             const SpecialCleanerDispatchInput&) const override {
        std::string call = "execute projects";
        std::vector<CleanupActionResult> results;
        for (const auto& id : rule_ids) {
            call += " " + id;
            results.push_back(completed(id, CleanupActionKind::delete_));
        }
        calls_.push_back(call);
        return results;
    }

private:
    std::vector<std::string> rule_ids_;
    std::vector<std::string>& calls_;
};

// Records begin and complete events in call order so tests can check which rules the registry
// brackets itself.
class RecordingProgress final : public SpecialCleanerProgress {
public:
    void begin_rule(std::string_view rule_id) override { events.push_back("begin " + std::string(rule_id)); }
    void complete_rule(const CleanupActionResult& result) override { events.push_back("complete " + result.rule_id); }
    std::vector<std::string> events;
};

// A registry with scripted command cleaners, a Dropbox-like group, universal binaries and two
// project-artifact rules.
struct RegistryFixture {
    // Declared first: members below hold references to this log, and members are built in
    // declaration order and destroyed in reverse.
    std::vector<std::string> calls;
    ScriptedRunner conda_script;
    ScriptedRunner docker_script;
    // Each command cleaner takes its runner from the script declared just above it, so the scripts
    // must come first in the member list.
    CondaCacheCleaner conda{conda_script.runner()};
    DockerBuildCacheCleaner docker{docker_script.runner()};
    std::array<const CommandCleaner*, 2> cleaners{&conda, &docker};
    // Wraps both command cleaners as one row group; its logged group name is "registered".
    CommandCleanerGroup registered{cleaners};
    RecordingGroup dropbox{"dropboxCache", "special.dropbox-cache", calls};
    FakeProjectArtifacts projects{{"project.a", "project.b"}, calls};
    // The order of this array fixes the order of the non-project rows: registered, then universal
    // binaries, then the dropbox-cache group.
    std::array<const SpecialRowGroup*, 3> groups{&registered, &universal_binary_group(), &dropbox};
    // The first argument supplies the project rows and the second the project cleaner; other tests
    // pass null for one of them.
    SpecialCleanerRegistry registry{&projects, &projects, groups};
    // An empty catalog: a command cleaner dispatched through input() finds no tool and fails with
    // requiredToolUnavailable.
    FixedToolCatalog no_tools{{}, true};

    // Each call makes a new cancel flag that starts uncancelled; the input points at no_tools, so
    // it must not outlive the fixture.
    SpecialCleanerDispatchInput input(std::vector<std::string> rule_ids) {
        SpecialCleanerDispatchInput in;
        in.rule_ids = std::move(rule_ids);
        in.catalog = &no_tools;
        in.cancel_flag = util::make_cancel_flag();
        return in;
    }
};

std::vector<std::string> ids_of(const std::vector<CleanupActionResult>& results) {
    std::vector<std::string> ids;
    for (const auto& r : results) ids.push_back(r.rule_id);
    return ids;
}

// Checks that the project group is previewed first but its rows come last, and that the listing
// keeps the same order.
TEST(SpecialCleanerRegistry, GroupPreviewRunsProjectsFirstAndListsThemLast) {
    sorrelbay::test::LogCapture logs("sorrelbay_core::cleanup::cleaners=debug");
    RegistryFixture f;
    // One reply per command cleaner, used up by its preview; the conda reply reports success and
    // so yields a clean row.
    f.conda_script.replies.push_back(tool_exits(R"({"success":true})"));
    f.docker_script.replies.push_back(tool_exits(R"({"BuildCache":[]})"));
    // This preview uses its own catalog listing both tools, so the command cleaners reach their
    // scripted replies.
    const FixedToolCatalog catalog({{"conda", fake_executable("conda")}, {"docker", fake_executable("docker")}}, true);
    CleanerGroupPreviewInput input;
    input.catalog = &catalog;
    const auto rows = f.registry.preview_cleaner_groups(input);
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.rule_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"special.conda-cache", "special.docker-build-cache",
                                             "special.macos-universal-binaries", "special.dropbox-cache",
                                             "project.a", "project.b"}));
    EXPECT_EQ(rows[0].status, RuleScanStatus::clean);
    // The command groups leave no entry in the call log; only the two fakes write to it, and the
    // projects entry comes first.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"preview projects", "preview special.dropbox-cache"}));
    const auto finished = logs.matching({"DEBUG", "cleanup_cleaner_group_preview_finished group="});
    // Four groups in this fixture: projects, registered, universal binaries and the dropbox-cache
    // group, each logging one finish line.
    ASSERT_EQ(finished.size(), 4u);
    EXPECT_NE(finished[0].find("group=projectArtifacts elapsed_ms="), std::string::npos);
    EXPECT_NE(finished[1].find("group=registered elapsed_ms="), std::string::npos);
    EXPECT_NE(finished[2].find("group=universalBinary elapsed_ms="), std::string::npos);
    EXPECT_NE(finished[3].find("group=dropboxCache elapsed_ms="), std::string::npos);

    // The listing gives fallback rows in preview order: 2 command rules + 1 universal + 1 dropbox
    // + 2 project rules = 6.
    const auto fallback = f.registry.list_special_cleaner_rules();
    ASSERT_EQ(fallback.size(), 6u);
    EXPECT_EQ(fallback.front().rule_id, "special.conda-cache");
    EXPECT_EQ(fallback.back().rule_id, "project.b");
    EXPECT_EQ(f.registry.count_special_cleaner_rules(), 6u);
}

// Request order project.a, dropbox-cache, project.b: the dropbox rule runs first, then both
// project rules run in one batch, and the results are put back into request order.
TEST(SpecialCleanerRegistry, ProjectRulesRunTogetherAfterTheOthersAndResultsKeepRequestOrder) {
    RegistryFixture f;
    RecordingProgress progress;
    auto input = f.input({"project.a", "special.dropbox-cache", "project.b"});
    input.progress = &progress;
    const auto results = f.registry.dispatch_special_cleaner(input);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"apply special.dropbox-cache", "execute projects project.a project.b"}));
    EXPECT_EQ(ids_of(results), (std::vector<std::string>{"project.a", "special.dropbox-cache", "project.b"}));
    // The project cleaner brackets its own rules.
    EXPECT_EQ(progress.events,
              (std::vector<std::string>{"begin special.dropbox-cache", "complete special.dropbox-cache"}));
}

// Each kind of identifier, with and without a selection, gets its own routing result.
TEST(SpecialCleanerRegistry, RoutingOfEachKindOfIdentifier) {
    sorrelbay::test::LogCapture logs("warn");
    RegistryFixture f;
    // Four of the six rules carry a selection: one command cleaner, one group that takes
    // selections, one unowned identifier and universal binaries.
    const SourceSelectionMap selections{{"special.docker-build-cache", SourceFilter{{"/x"}, false}},
                                        {"special.dropbox-cache", SourceFilter{{"/y"}, false}},
                                        {"special.unknown-with-selection", SourceFilter{{"/z"}, false}},
                                        {"special.macos-universal-binaries", SourceFilter{{"/u"}, false}}};
    // Request order is also result order: conda, docker, dropbox, universal binaries, unknown with
    // selection, unknown without.
    auto input = f.input({"special.conda-cache", "special.docker-build-cache", "special.dropbox-cache",
                          "special.macos-universal-binaries", "special.unknown-with-selection", "special.nobody"});
    input.selections = &selections;
    const auto results = f.registry.dispatch_special_cleaner(input);
    ASSERT_EQ(results.size(), 6u);

    // Conda is not in the catalog.
    EXPECT_EQ(results[0].status, CleanupActionStatus::failed);
    EXPECT_EQ(results[0].reason_code, CleanupReasonCode::requiredToolUnavailable);
    // A command cleaner does not take selections: refused before it runs.
    EXPECT_EQ(results[1].status, CleanupActionStatus::failed);
    EXPECT_EQ(results[1].reason_code, CleanupReasonCode::preflightFailed);
    EXPECT_EQ(results[1].action_kind, CleanupActionKind::command);
    // A refused rule counts as one failed item.
    EXPECT_EQ(results[1].failed_item_count, 1u);
    // The docker script recorded no command, so the refusal happened before the cleaner ran.
    EXPECT_TRUE(f.docker_script.command_ids.empty());
    // A cleaner that takes selections gets its own.
    EXPECT_EQ(results[2].status, CleanupActionStatus::completed);
    EXPECT_EQ(f.calls, std::vector<std::string>{"apply special.dropbox-cache with selection"});
    // Universal binaries are unavailable, selection or not.
    EXPECT_EQ(results[3], build_universal_binaries_unavailable_result());
    EXPECT_EQ(results[3].action_kind, CleanupActionKind::optimize);
    EXPECT_EQ(results[3].reason_code, CleanupReasonCode::cleanerUnavailable);
    // An identifier no cleaner owns: refused when it carries a selection, otherwise a registry fault.
    EXPECT_EQ(results[4].reason_code, CleanupReasonCode::preflightFailed);
    // An unowned identifier has no owner to give its kind, so it is reported with the command
    // kind.
    EXPECT_EQ(results[4].action_kind, CleanupActionKind::command);
    EXPECT_EQ(results[5].status, CleanupActionStatus::failed);
    EXPECT_EQ(results[5].reason_code, CleanupReasonCode::cleanerUnavailable);
    EXPECT_EQ(results[5].action_kind, CleanupActionKind::command);
    EXPECT_EQ(results[5].failed_item_count, 1u);
    // Only the unowned identifier without a selection is logged as an error, with reason
    // registryInvariant; the one with a selection is refused without such an entry.
    const auto errors = logs.matching(
        {"ERROR", "sorrelbay_core::cleanup::cleaners]", "cleanup_cleaner_execute_failed reason=registryInvariant "
                                                        "rule_id=special.nobody"});
    EXPECT_EQ(errors.size(), 1u);
}

// With the flag set before dispatch, every rule is blocked; the action kind still comes from the
// owner: delete_ for project and dropbox rules, command for conda and the unowned id, optimize for
// universal binaries.
TEST(SpecialCleanerRegistry, CancelledOperationBlocksEveryRuleWithItsActionKind) {
    RegistryFixture f;
    RecordingProgress progress;
    auto input = f.input({"project.b", "special.dropbox-cache", "special.conda-cache",
                          "special.macos-universal-binaries", "special.nobody", "project.a"});
    input.progress = &progress;
    input.cancel_flag->store(true);
    const auto results = f.registry.dispatch_special_cleaner(input);
    // No fake was called and no conda command ran.
    EXPECT_TRUE(f.calls.empty());
    EXPECT_TRUE(f.conda_script.command_ids.empty());
    const std::vector<std::pair<std::string, CleanupActionKind>> expected = {
        {"project.b", CleanupActionKind::delete_},
        {"special.dropbox-cache", CleanupActionKind::delete_},
        {"special.conda-cache", CleanupActionKind::command},
        {"special.macos-universal-binaries", CleanupActionKind::optimize},
        {"special.nobody", CleanupActionKind::command},
        {"project.a", CleanupActionKind::delete_},
    };
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Streaming the index names the failing position when an element does not match.
        EXPECT_EQ(results[i], build_cancelled_action_result(expected[i].first, expected[i].second)) << i;
        EXPECT_EQ(results[i].status, CleanupActionStatus::blocked);
        EXPECT_EQ(results[i].reason_code, CleanupReasonCode::cancelled);
        EXPECT_EQ(results[i].failed_item_count, 1u);
    }
    // Every rule, project rules included, gets its bracket when cancelled.
    EXPECT_EQ(progress.events.size(), 12u);
    EXPECT_EQ(progress.events.back(), "complete project.a");
}

// A flag raised after the first rule completes stops every later rule, project rules included.
TEST(SpecialCleanerRegistry, CancellationBetweenRulesStopsTheRest) {
    RegistryFixture f;
    auto input = f.input({"special.dropbox-cache", "special.conda-cache", "project.a"});
    // The Dropbox-like cleaner runs, then the operation is cancelled.
    class CancelAfterFirst final : public SpecialCleanerProgress {
    public:
        // Keeps a copy of the input's flag handle; storing through it cancels the dispatch already
        // in progress.
        explicit CancelAfterFirst(util::CancelFlag flag) : flag_(std::move(flag)) {}
        void begin_rule(std::string_view) override {}
        // Sets the flag on every completion; the first completion is the dropbox-cache rule, which
        // therefore finishes normally.
        void complete_rule(const CleanupActionResult&) override { flag_->store(true); }

    private:
        util::CancelFlag flag_;
    } progress(input.cancel_flag);
    input.progress = &progress;
    const auto results = f.registry.dispatch_special_cleaner(input);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].status, CleanupActionStatus::completed);
    EXPECT_EQ(results[1], build_cancelled_action_result("special.conda-cache", CleanupActionKind::command));
    EXPECT_EQ(results[2], build_cancelled_action_result("project.a", CleanupActionKind::delete_));
    EXPECT_EQ(f.calls, std::vector<std::string>{"apply special.dropbox-cache"});
}

// A result for an identifier that was not requested is kept, and goes after all requested results.
TEST(SpecialCleanerRegistry, ResultsMissingFromTheRequestSortLast) {
    RegistryFixture f;
    // A project cleaner that answers for a rule it was not asked about.
    class Extra final : public ProjectArtifactCleanerGroup {
    public:
        // Owns only project.a, yet its execute also answers for project.zzz, and answers for it
        // first.
        bool owns_rule(std::string_view id) const override { return id == "project.a"; }
        std::vector<CleanupActionResult> execute(const std::vector<std::string>&,
                                                 const SpecialCleanerDispatchInput&) const override {
            return {completed("project.zzz", CleanupActionKind::delete_), completed("project.a", CleanupActionKind::delete_)};
        }
    } extra;
    // No project row group, only the cleaner; f.groups is reused, so the fixture's dropbox group
    // still logs its calls.
    const SpecialCleanerRegistry registry(nullptr, &extra, f.groups);
    const auto results = registry.dispatch_special_cleaner(f.input({"project.a", "special.dropbox-cache"}));
    // project.zzz was returned first but ends up last, after the requested ids in request order.
    EXPECT_EQ(ids_of(results), (std::vector<std::string>{"project.a", "special.dropbox-cache", "project.zzz"}));
}

// A dry run with conda listed: the result is previewed and only the preview command is issued.
TEST(SpecialCleanerRegistry, CommandCleanerApplyRunsWithTheOperationsCancellation) {
    RegistryFixture f;
    const FixedToolCatalog catalog({{"conda", fake_executable("conda")}}, true);
    // Replaces the replies with one reply for the single command the dry run issues.
    f.conda_script.replies = {tool_exits(R"({"success":true,"logfiles":["/l"]})")};
    auto input = f.input({"special.conda-cache"});
    input.catalog = &catalog;
    input.dry_run = true;
    const auto results = f.registry.dispatch_special_cleaner(input);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, CleanupActionStatus::previewed);
    EXPECT_EQ(f.conda_script.command_ids, std::vector<std::string>{"conda.clean-preview"});
}

// Lookups in the Windows system table match the exact string, so a trailing space fails.
TEST(WindowsSystemCleanupTable, IdentifiersAreExact) {
    EXPECT_TRUE(is_windows_system_cleanup_rule_id("special.windows-system-logs"));
    EXPECT_FALSE(is_windows_system_cleanup_rule_id("special.windows-system-logs "));
    // The recycle-bin helper is false only for the recycle-bin identifier.
    EXPECT_FALSE(rule_id_is_not_recycle_bin("special.windows-recycle-bin"));
    EXPECT_TRUE(rule_id_is_not_recycle_bin("special.windows-update-cleanup"));
    int recommended = 0;
    // Counts the table entries marked recommended; four are expected.
    for (const auto& entry : kWindowsSystemCleanups) recommended += entry.recommended_selected ? 1 : 0;
    EXPECT_EQ(recommended, 4);
}

// ---- the registry of this process ----

std::vector<std::string> row_ids(const std::vector<RuleScanResult>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.rule_id);
    return ids;
}

// Gives zero when the project catalog fails to load, so the counts below reduce to the fixed 26
// rules.
std::uint64_t project_rule_count() {
    const auto catalog = cleaners::project_artifacts::project_artifact_catalog_rules();
    return catalog ? catalog->size() : 0;
}

TEST(SpecialCleanerRegistry, ProcessRegistryKnowsItsRulesExactly) {
    // Matching is exact and case-sensitive, with no trimming, no prefix match and no singular
    // form; the empty string is never a rule.
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"special.conda-cache", true},
        {"special.docker-build-cache", true},
        {"special.rust-toolchains", true},
        {"special.macos-universal-binaries", true},
        {"special.docker-build-cache ", false},
        {"Special.conda-cache", false},
        {"special.Dropbox-cache", false},
        {"special.ai-model-ollama ", false},
        {"special.rust-toolchain", false},
        {"", false},
        {"app.docker-build-cache", false},
    };
    for (const auto& [id, special] : cases) EXPECT_EQ(is_special_cleaner_rule(id), special) << id;
    // Every AI provider's rule identifier must be a special rule.
    for (const auto& provider : ai_models::ai_model_providers()) {
        EXPECT_TRUE(is_special_cleaner_rule(provider.rule_id)) << provider.rule_id;
    }
    // 26 fixed rules plus one per project catalog rule.
    EXPECT_EQ(count_special_cleaner_rules(), 26u + project_rule_count());
}

// A group shows its rows; only a group with a cleaner (the project-artifact rows have theirs) makes
// them special rules that an apply can reach. Rows nothing can apply are never selectable: on
// linux these are the Windows system items, which do not exist there and say so.
TEST(SpecialCleanerRegistry, OnlyRowsOfABuiltCleanerAreSpecialRules) {
    // An empty catalog, so no tool-backed preview can find its tool.
    const FixedToolCatalog catalog({}, true);
    ai_models::testing::ClearedModelEnvironment cleared;
    CleanerGroupPreviewInput input;
    input.catalog = &catalog;
    // The process groups do not include the project group, so it is added by hand.
    std::vector<const SpecialRowGroup*> groups(special_cleaner_groups().begin(), special_cleaner_groups().end());
    const auto& projects = cleaners::project_artifacts::project_artifact_group();
    groups.push_back(&projects);
    for (const auto* group : groups) {
        // Projects have no cleaner() on their row group but are applied through the registry's
        // project cleaner, so they count as applicable.
        const bool applicable = group->cleaner() != nullptr || group == &projects;
        auto rows = group->fallback_rows();
        // The fallback row count must equal the count the group reports.
        EXPECT_EQ(rows.size(), group->rule_count()) << group->group_name();
        auto previewed = group->preview(input);
        // Preview must yield the same identifiers, in the same order, as the fallback rows.
        EXPECT_EQ(row_ids(previewed), row_ids(rows)) << group->group_name();
        // Both fallback and previewed rows go through the checks below.
        rows.insert(rows.end(), previewed.begin(), previewed.end());
        for (const auto& row : rows) {
            EXPECT_EQ(is_special_cleaner_rule(row.rule_id), applicable) << row.rule_id;
            // Rows no cleaner can apply must be Windows system items shown as not applicable,
            // unavailable and not selectable.
            if (!applicable) {
                EXPECT_FALSE(row.selectable) << row.rule_id;
                EXPECT_TRUE(is_windows_system_cleanup_rule_id(row.rule_id)) << row.rule_id;
                EXPECT_EQ(row.status, RuleScanStatus::notApplicable) << row.rule_id;
                EXPECT_FALSE(row.available) << row.rule_id;
            }
        }
    }
}

TEST(SpecialCleanerRegistry, StaticRowsFollowTheFixedOrder) {
    // One expected listing row; fields not given in an initializer take the defaults declared
    // here.
    struct Expected {
        std::string id;
        RuleCategory category;
        bool recommended = false;
        bool requires_app_close = false;
        // Items that do not exist on this platform are not applicable rather than uninspected.
        bool absent = false;
    };
    // Fixed order: conda, docker, one row per AI provider, codex sessions, rust toolchains,
    // universal binaries, dropbox cache, the Windows table, then the project catalog.
    std::vector<Expected> expected = {{"special.conda-cache", RuleCategory::development},
                                      {"special.docker-build-cache", RuleCategory::container}};
    for (const auto& provider : ai_models::ai_model_providers()) {
        // An AI row requires closing the app only when its provider lists process names.
        expected.push_back({std::string(provider.rule_id), RuleCategory::ai, false, !provider.process_names.empty()});
    }
    expected.push_back({"special.codex-archived-sessions", RuleCategory::development});
    expected.push_back({"special.rust-toolchains", RuleCategory::development});
    expected.push_back({"special.macos-universal-binaries", RuleCategory::applicationOptimization});
    expected.push_back({"special.dropbox-cache", RuleCategory::application, true, true});
    for (const auto& entry : kWindowsSystemCleanups) {
        expected.push_back({std::string(entry.rule_id), RuleCategory::system, entry.recommended_selected, false,
                            rules::kRunningPlatform != rules::SourcePlatform::Windows});
    }
    // 26 fixed rows before the project catalog rows.
    ASSERT_EQ(expected.size(), 26u);
    const auto catalog = cleaners::project_artifacts::project_artifact_catalog_rules();
    ASSERT_TRUE(catalog) << catalog.error();
    for (const auto& rule : *catalog) expected.push_back({rule.id, RuleCategory::project});

    // The listing drops the AI previews this process stored, so no apply deletes from them.
    ai_models::AiModelPreviewSnapshotStore& snapshots = ai_models::ai_model_preview_snapshot_store();
    snapshots.store("special.ai-model-hugging-face", std::vector<ai_models::AiModelCandidate>{});
    const auto rows = list_special_cleaner_rules();
    EXPECT_FALSE(snapshots.lookup("special.ai-model-hugging-face"));

    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows.size(), count_special_cleaner_rules());
    // The last listed row is the project catalog's last rule.
    EXPECT_EQ(rows.back().rule_id, catalog->back().id);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(row.rule_id, expected[i].id) << i;
        EXPECT_EQ(row.category, expected[i].category) << row.rule_id;
        EXPECT_EQ(row.group, rule_group_of_category(expected[i].category)) << row.rule_id;
        EXPECT_EQ(row.recommended_selected, expected[i].recommended) << row.rule_id;
        EXPECT_EQ(row.requires_app_close, expected[i].requires_app_close) << row.rule_id;
        // Absent rows say notApplicable; every other fallback row says limited.
        EXPECT_EQ(row.status, expected[i].absent ? RuleScanStatus::notApplicable : RuleScanStatus::limited)
            << row.rule_id;
        EXPECT_EQ(row.available, !expected[i].absent) << row.rule_id;
        // No fallback row is selectable, selected by default or truncated.
        EXPECT_FALSE(row.selectable || row.default_selected || row.sources_truncated) << row.rule_id;
        EXPECT_EQ(row.risk, RuleRisk::recoverable) << row.rule_id;
        // The four counters are checked together; they are expected to add up to zero.
        EXPECT_EQ(row.bytes + row.file_count + row.source_count + row.scan_elapsed_ms, 0u) << row.rule_id;
        EXPECT_TRUE(row.sources.empty() && row.running_processes.empty()) << row.rule_id;
    }
}

// A placeholder group built from a failed catalog contributes no rows, leaving only the 26 fixed
// rules.
TEST(SpecialCleanerRegistry, AFailedProjectCatalogLeavesTheTwentySixOthers) {
    const PlaceholderRowGroup no_projects(
        "projectArtifacts",
        project_artifact_placeholder_rows(Unexpected(std::string("the project-artifact catalog is broken"))));
    // The placeholder fills the project row slot and there is no project cleaner.
    const SpecialCleanerRegistry registry(&no_projects, nullptr, special_cleaner_groups());
    EXPECT_EQ(registry.count_special_cleaner_rules(), 26u);
    const auto rows = registry.list_special_cleaner_rules();
    ASSERT_EQ(rows.size(), 26u);
    // With no project rows, the listing ends on the last Windows table entry.
    EXPECT_EQ(rows.back().rule_id, "special.windows-previous-installations");
}

// The process registry previews eight groups with projects first, and its rows equal the listing.
TEST(SpecialCleanerRegistry, ProcessPreviewRunsTheEightGroupsProjectsFirst) {
    sorrelbay::test::LogCapture logs("sorrelbay_core::cleanup::cleaners=debug");
    ai_models::testing::ClearedModelEnvironment cleared;
    // No tool is listed and absence is vouched for: nothing can start, the rows say so.
    const FixedToolCatalog catalog({}, true);
    CleanerGroupPreviewInput input;
    input.catalog = &catalog;
    // The input is given an explicit cancellation that never fires.
    input.cancellation = util::never_cancelled();
    const auto rows = preview_cleaner_groups(input);
    EXPECT_EQ(row_ids(rows), row_ids(list_special_cleaner_rules()));
    ASSERT_EQ(rows.size(), 26u + project_rule_count());
    // With no tool listed, each tool-backed rule is notApplicable and unavailable.
    const std::vector<std::pair<std::string_view, RuleScanStatus>> tools = {
        {"special.conda-cache", RuleScanStatus::notApplicable},
        {"special.docker-build-cache", RuleScanStatus::notApplicable},
        {"special.rust-toolchains", RuleScanStatus::notApplicable},
        {"special.macos-universal-binaries", RuleScanStatus::notApplicable},
    };
    for (const auto& [id, status] : tools) {
        // The init-capture re-binds the structured binding id, which a C++17 lambda cannot capture
        // directly.
        const auto row = std::find_if(rows.begin(), rows.end(), [&, &id = id](const auto& r) { return r.rule_id == id; });
        ASSERT_NE(row, rows.end()) << id;
        EXPECT_EQ(row->status, status) << id;
        EXPECT_FALSE(row->available) << id;
    }
    std::vector<std::string> groups;
    for (const auto& line : logs.matching({"DEBUG", "cleanup_cleaner_group_preview_finished group="})) {
        // Adding 6 skips "group="; the name runs up to the next space.
        const auto start = line.find("group=") + 6;
        groups.push_back(line.substr(start, line.find(' ', start) - start));
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"projectArtifacts", "registered", "aiModel", "codexArchivedSessions",
                                                "rustToolchains", "universalBinary", "dropboxCache", "windowsSystem"}));
}

// The input keeps a pointer to catalog, so the catalog must outlive it; each call makes a new,
// uncancelled flag.
SpecialCleanerDispatchInput process_dispatch(std::vector<std::string> rule_ids,
                                             const applications::ApplicationInventory& catalog) {
    SpecialCleanerDispatchInput input;
    input.rule_ids = std::move(rule_ids);
    input.catalog = &catalog;
    input.cancel_flag = util::make_cancel_flag();
    return input;
}

// Each built cleaner dispatched without its tool gives a fixed failure and releases nothing.
TEST(SpecialCleanerRegistry, ProcessDispatchOfEachBuiltCleanerWithoutItsTool) {
    const FixedToolCatalog no_tools({}, true);
    (void)list_special_cleaner_rules();  // no AI preview stored
    // Only the conda rule carries a selection, which is enough to refuse it.
    const SourceSelectionMap selections{{"special.conda-cache", SourceFilter{{"/x"}, false}}};
    auto input = process_dispatch({"special.macos-universal-binaries", "special.conda-cache", "special.rust-toolchains",
                                   "special.ai-model-hugging-face", "special.docker-build-cache"},
                                  no_tools);
    input.selections = &selections;
    // Universal binaries are unavailable; a command cleaner takes no selection and is refused before
    // it looks for its tool; rustup and docker are missing; no AI preview of this process to delete from.
    const std::vector<std::tuple<CleanupActionStatus, CleanupReasonCode, CleanupActionKind>> expected = {
        {CleanupActionStatus::failed, CleanupReasonCode::cleanerUnavailable, CleanupActionKind::optimize},
        {CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, CleanupActionKind::command},
        {CleanupActionStatus::failed, CleanupReasonCode::requiredToolUnavailable, CleanupActionKind::command},
        {CleanupActionStatus::failed, CleanupReasonCode::preflightFailed, CleanupActionKind::delete_},
        {CleanupActionStatus::failed, CleanupReasonCode::requiredToolUnavailable, CleanupActionKind::command},
    };
    const auto results = dispatch_special_cleaner(input);
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Results come back in request order, one per requested id.
        EXPECT_EQ(results[i].rule_id, input.rule_ids[i]);
        const auto& [status, reason, kind] = expected[i];
        EXPECT_EQ(results[i].status, status) << input.rule_ids[i];
        EXPECT_EQ(results[i].reason_code, reason) << input.rule_ids[i];
        EXPECT_EQ(results[i].action_kind, kind) << input.rule_ids[i];
        EXPECT_EQ(results[i].failed_item_count, 1u) << input.rule_ids[i];
        // Every counter is expected to be zero: nothing was released or affected.
        EXPECT_EQ(results[i].released_bytes + results[i].affected_item_count, 0u) << input.rule_ids[i];
    }
}

// A flag set before dispatch blocks every process rule with its owner's kind: delete_ for AI
// rules, command for rust and docker, optimize for universal binaries.
TEST(SpecialCleanerRegistry, ProcessDispatchCancelledBeforeItStartsRunsNothing) {
    const FixedToolCatalog no_tools({}, true);
    auto input = process_dispatch({"special.ai-model-ollama", "special.rust-toolchains", "special.macos-universal-binaries",
                                   "special.docker-build-cache", "special.ai-model-jan"},
                                  no_tools);
    input.cancel_flag->store(true);
    const std::vector<CleanupActionKind> kinds = {CleanupActionKind::delete_, CleanupActionKind::command,
                                                  CleanupActionKind::optimize, CleanupActionKind::command,
                                                  CleanupActionKind::delete_};
    const auto results = dispatch_special_cleaner(input);
    ASSERT_EQ(results.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(results[i], build_cancelled_action_result(input.rule_ids[i], kinds[i])) << input.rule_ids[i];
    }
}

// The product's own path: the preview of the scan records the models, the apply deletes them
// through the real permanent deletion, and a link inside a model is never followed.
TEST(SpecialCleanerRegistry, AiModelApplyDeletesWhatThePreviewRecorded) {
    namespace fs = std::filesystem;
    using ai_models::testing::write_sized;
    // A temporary hub with two models of 10 and 20 bytes, so preview and apply both expect 30
    // bytes.
    sorrelbay::test::TempDir tmp;
    const fs::path hub = tmp.path() / "hub";
    write_sized(hub / "models--a" / "w", 10);
    write_sized(hub / "models--b" / "w", 20);
    // Skips the test when the guard rejects the temporary hub.
    if (!ai_models::testing::guard_accepts(hub)) GTEST_SKIP() << "the sandbox lies below a mount";
    ai_models::testing::ClearedModelEnvironment cleared;
    // Points the hugging-face provider at the temporary hub for the rest of the test.
    sorrelbay::test::ScopedEnv hub_cache("HF_HUB_CACHE", hub.string().c_str());
#if !defined(_WIN32)
    // A 4-byte file outside the hub, reachable only through a directory link inside models--b.
    write_sized(tmp.path() / "outside" / "precious", 4);
    fs::create_directory_symlink(tmp.path() / "outside", hub / "models--b" / "zz-link");
#endif

    const FixedToolCatalog no_tools({}, true);
    CleanerGroupPreviewInput preview;
    preview.catalog = &no_tools;
    // The preview counts 30 bytes, not 34, so it did not follow the link into the 4-byte file.
    const auto rows = preview_cleaner_groups(preview);
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const auto& r) { return r.rule_id == "special.ai-model-hugging-face"; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->status, RuleScanStatus::found);
    EXPECT_EQ(row->bytes, 30u);

    // The apply deletes what the preview just recorded, without rescanning.
    const auto results = dispatch_special_cleaner(process_dispatch({"special.ai-model-hugging-face"}, no_tools));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].action_kind, CleanupActionKind::delete_);
    EXPECT_EQ(results[0].bytes_expected, 30u);
    // Both model directories are gone and the 30 released bytes match the expected count.
    EXPECT_FALSE(fs::exists(hub / "models--a"));
    EXPECT_EQ(results[0].status, CleanupActionStatus::completed);
    EXPECT_EQ(results[0].released_bytes, 30u);
    EXPECT_FALSE(fs::exists(hub / "models--b"));
#if !defined(_WIN32)
    // The link inside models--b went with it; what it pointed to stays.
    EXPECT_EQ(sorrelbay::test::read_file(tmp.path() / "outside" / "precious"), "xxxx");
#endif
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
