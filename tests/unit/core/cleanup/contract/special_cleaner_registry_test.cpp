/*
 * Checks how SpecialCleanerRegistry previews, lists, counts and dispatches special cleaner rules
 * across its groups. A fixture wires two scripted command cleaners into a CommandCleanerGroup, the
 * shared universal binary group, a recording one-rule group and a fake project-artifact cleaner.
 * The fake acts as both row group and executor, and all the fakes share one calls log. The tests
 * pin group order in previews and listings, how each kind of rule id is routed to a cleaner or a
 * failure result, cancellation before and between rules, progress brackets, and that results
 * follow request order.
 */
#include "core/cleanup/contract/special_cleaner_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "core/cleanup/cleaners/command_cleaner_group.hpp"
#include "core/cleanup/cleaners/conda_cache_cleaner.hpp"
#include "core/cleanup/cleaners/docker_build_cache_cleaner.hpp"
#include "core/cleanup/cleaners/universal_binary_group.hpp"
#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/command_cleaner_fakes.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using namespace fakes;

// Builds a minimal row with only id and status, enough for the registry's order and status checks.
RuleScanResult row_of(std::string_view rule_id, RuleScanStatus status) {
    RuleScanResult row;
    row.rule_id = std::string(rule_id);
    row.status = status;
    return row;
}

// Builds a completed result with zero counters, for fakes whose outcome details do not matter.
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
    // Holds a reference to the fixture's calls log, so the log must outlive the group.
    RecordingGroup(std::string name, std::string rule_id, std::vector<std::string>& calls)
        : name_(std::move(name)), rule_id_(std::move(rule_id)), calls_(calls) {}
    std::string_view group_name() const override { return name_; }
    bool owns_rule(std::string_view rule_id) const override { return rule_id == rule_id_; }
    std::uint64_t rule_count() const override { return 1; }
    // Fallback rows are limited while preview rows are found, so a test can tell which path
    // produced a row.
    std::vector<RuleScanResult> fallback_rows() const override { return {row_of(rule_id_, RuleScanStatus::limited)}; }
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput&) const override {
        calls_.push_back("preview " + rule_id_);
        return {row_of(rule_id_, RuleScanStatus::found)};
    }
    CleanupActionKind action_kind(std::string_view) const override { return CleanupActionKind::delete_; }
    // Accepting selections for every rule lets the registry pass this group its own SourceFilter,
    // which the apply log records.
    bool takes_source_selection(std::string_view) const override { return true; }
    CleanupActionResult apply(std::string_view rule_id, const SourceFilter* selection,
                              const SpecialCleanerDispatchInput&) const override {
        // Appends with selection when a filter pointer was passed; the routing test reads this
        // back.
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
    // Owns exactly the listed ids; rule_count and both row lists follow that list and its order.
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
    std::vector<RuleScanResult> preview(const CleanerGroupPreviewInput&) const override {
        calls_.push_back("preview projects");
        std::vector<RuleScanResult> rows;
        // Preview rows are clean, unlike the limited fallback rows.
        for (const auto& id : rule_ids_) rows.push_back(row_of(id, RuleScanStatus::clean));
        return rows;
    }
    // Receives all its requested ids in one call and logs them in the order received, so tests can
    // see they were batched and in what order.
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

// Logs each begin and complete call so tests can check which rules were bracketed and in what
// order.
class RecordingProgress final : public SpecialCleanerProgress {
public:
    void begin_rule(std::string_view rule_id) override { events.push_back("begin " + std::string(rule_id)); }
    void complete_rule(const CleanupActionResult& result) override { events.push_back("complete " + result.rule_id); }
    std::vector<std::string> events;
};

// A registry with scripted command cleaners, a Dropbox-like group, universal binaries and two
// project-artifact rules.
struct RegistryFixture {
    // Members are built in declaration order: the calls log and scripts come before the cleaners
    // and groups that refer to them, and the cleaners before the arrays of pointers to them.
    std::vector<std::string> calls;
    ScriptedRunner conda_script;
    ScriptedRunner docker_script;
    CondaCacheCleaner conda{conda_script.runner()};
    DockerBuildCacheCleaner docker{docker_script.runner()};
    std::array<const CommandCleaner*, 2> cleaners{&conda, &docker};
    CommandCleanerGroup registered{cleaners};
    RecordingGroup dropbox{"dropboxCache", "special.dropbox-cache", calls};
    FakeProjectArtifacts projects{{"project.a", "project.b"}, calls};
    // Row groups in the order previews and listings emit them: command group, universal binaries,
    // then the recording group; project rows are handled apart from this array.
    std::array<const SpecialRowGroup*, 3> groups{&registered, &universal_binary_group(), &dropbox};
    // The same fake serves as the project row source and the project executor.
    SpecialCleanerRegistry registry{&projects, &projects, groups};
    // An empty tool list, so command cleaners find no tool unless a test supplies its own catalog.
    FixedToolCatalog no_tools{{}, true};

    SpecialCleanerDispatchInput input(std::vector<std::string> rule_ids) {
        SpecialCleanerDispatchInput in;
        in.rule_ids = std::move(rule_ids);
        in.catalog = &no_tools;
        // A fresh, unset flag for each input; tests set it to cancel before or during dispatch.
        in.cancel_flag = util::make_cancel_flag();
        return in;
    }
};

// Collects result ids in output order for the order checks.
std::vector<std::string> ids_of(const std::vector<CleanupActionResult>& results) {
    std::vector<std::string> ids;
    for (const auto& r : results) ids.push_back(r.rule_id);
    return ids;
}

TEST(SpecialCleanerRegistry, GroupPreviewRunsProjectsFirstAndListsThemLast) {
    // Captures debug lines for the cleaners target so the per-group preview-finished lines can be
    // counted.
    sorrelbay::test::LogCapture logs("sorrelbay_core::cleanup::cleaners=debug");
    RegistryFixture f;
    f.conda_script.replies.push_back(tool_exits(R"({"success":true})"));
    f.docker_script.replies.push_back(tool_exits(R"({"BuildCache":[]})"));
    // Both tools are present here, so each command cleaner consumes its one scripted reply.
    const FixedToolCatalog catalog({{"conda", fake_executable("conda")}, {"docker", fake_executable("docker")}}, true);
    CleanerGroupPreviewInput input;
    input.catalog = &catalog;
    const auto rows = f.registry.preview_cleaner_groups(input);
    std::vector<std::string> ids;
    for (const auto& row : rows) ids.push_back(row.rule_id);
    // Rows come out in group order with project rows last, although the calls log and timing lines
    // show projects were previewed first.
    EXPECT_EQ(ids, (std::vector<std::string>{"special.conda-cache", "special.docker-build-cache",
                                             "special.macos-universal-binaries", "special.dropbox-cache",
                                             "project.a", "project.b"}));
    EXPECT_EQ(rows[0].status, RuleScanStatus::clean);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"preview projects", "preview special.dropbox-cache"}));
    const auto finished = logs.matching({"DEBUG", "cleanup_cleaner_group_preview_finished group="});
    // There is one finished line per group: projects first, then the three row groups in array
    // order.
    ASSERT_EQ(finished.size(), 4u);
    EXPECT_NE(finished[0].find("group=projectArtifacts elapsed_ms="), std::string::npos);
    EXPECT_NE(finished[1].find("group=registered elapsed_ms="), std::string::npos);
    EXPECT_NE(finished[2].find("group=universalBinary elapsed_ms="), std::string::npos);
    EXPECT_NE(finished[3].find("group=dropboxCache elapsed_ms="), std::string::npos);

    // The fallback listing keeps the same order with project rows last, and the count equals its
    // length.
    const auto fallback = f.registry.list_special_cleaner_rules();
    ASSERT_EQ(fallback.size(), 6u);
    EXPECT_EQ(fallback.front().rule_id, "special.conda-cache");
    EXPECT_EQ(fallback.back().rule_id, "project.b");
    EXPECT_EQ(f.registry.count_special_cleaner_rules(), 6u);
}

TEST(SpecialCleanerRegistry, ProjectRulesRunTogetherAfterTheOthersAndResultsKeepRequestOrder) {
    RegistryFixture f;
    RecordingProgress progress;
    auto input = f.input({"project.a", "special.dropbox-cache", "project.b"});
    input.progress = &progress;
    const auto results = f.registry.dispatch_special_cleaner(input);
    // Both project rules go in one execute call after the other rule is applied, yet the results
    // come back interleaved in request order.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"apply special.dropbox-cache", "execute projects project.a project.b"}));
    EXPECT_EQ(ids_of(results), (std::vector<std::string>{"project.a", "special.dropbox-cache", "project.b"}));
    // The project cleaner brackets its own rules.
    EXPECT_EQ(progress.events,
              (std::vector<std::string>{"begin special.dropbox-cache", "complete special.dropbox-cache"}));
}

TEST(SpecialCleanerRegistry, RoutingOfEachKindOfIdentifier) {
    // Captures warnings and above so the registry invariant error can be matched.
    sorrelbay::test::LogCapture logs("warn");
    RegistryFixture f;
    // Selections are keyed by rule id. The command cleaner and the unowned id each get one to
    // trigger refusal, while the universal binaries entry shows a selection leaves that result
    // unchanged.
    const SourceSelectionMap selections{{"special.docker-build-cache", SourceFilter{{"/x"}, false}},
                                        {"special.dropbox-cache", SourceFilter{{"/y"}, false}},
                                        {"special.unknown-with-selection", SourceFilter{{"/z"}, false}},
                                        {"special.macos-universal-binaries", SourceFilter{{"/u"}, false}}};
    // There is one result per requested id in this order, so the indexes below match these
    // positions.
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
    EXPECT_EQ(results[1].failed_item_count, 1u);
    // The second script recorded no command, so the refusal happened before anything ran.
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
    EXPECT_EQ(results[4].action_kind, CleanupActionKind::command);
    EXPECT_EQ(results[5].status, CleanupActionStatus::failed);
    EXPECT_EQ(results[5].reason_code, CleanupReasonCode::cleanerUnavailable);
    EXPECT_EQ(results[5].action_kind, CleanupActionKind::command);
    EXPECT_EQ(results[5].failed_item_count, 1u);
    // Exactly one error line, on the cleaners target, for the unowned id that has no selection.
    const auto errors = logs.matching(
        {"ERROR", "sorrelbay_core::cleanup::cleaners]", "cleanup_cleaner_execute_failed reason=registryInvariant "
                                                        "rule_id=special.nobody"});
    EXPECT_EQ(errors.size(), 1u);
}

TEST(SpecialCleanerRegistry, CancelledOperationBlocksEveryRuleWithItsActionKind) {
    RegistryFixture f;
    RecordingProgress progress;
    // Every kind of id is requested with the flag already set, so nothing runs and each rule gets
    // a cancelled result carrying the action kind its owner reports, with command for the unowned
    // id.
    auto input = f.input({"project.b", "special.dropbox-cache", "special.conda-cache",
                          "special.macos-universal-binaries", "special.nobody", "project.a"});
    input.progress = &progress;
    input.cancel_flag->store(true);
    const auto results = f.registry.dispatch_special_cleaner(input);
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
        EXPECT_EQ(results[i], build_cancelled_action_result(expected[i].first, expected[i].second)) << i;
        EXPECT_EQ(results[i].status, CleanupActionStatus::blocked);
        EXPECT_EQ(results[i].reason_code, CleanupReasonCode::cancelled);
        EXPECT_EQ(results[i].failed_item_count, 1u);
    }
    // Every rule, project rules included, gets its bracket when cancelled.
    EXPECT_EQ(progress.events.size(), 12u);
    // Six rules with a begin and complete each give 12 events, ending with project.a, so brackets
    // follow request order even for batched project rules.
    EXPECT_EQ(progress.events.back(), "complete project.a");
}

TEST(SpecialCleanerRegistry, CancellationBetweenRulesStopsTheRest) {
    RegistryFixture f;
    auto input = f.input({"special.dropbox-cache", "special.conda-cache", "project.a"});
    // The Dropbox-like cleaner runs, then the operation is cancelled.
    class CancelAfterFirst final : public SpecialCleanerProgress {
    public:
        explicit CancelAfterFirst(util::CancelFlag flag) : flag_(std::move(flag)) {}
        void begin_rule(std::string_view) override {}
        // Sets the shared flag when the first rule completes, so the registry must recheck it
        // before each later rule, including the batched project rule.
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

TEST(SpecialCleanerRegistry, ResultsMissingFromTheRequestSortLast) {
    RegistryFixture f;
    // A project cleaner that answers for a rule it was not asked about.
    class Extra final : public ProjectArtifactCleanerGroup {
    public:
        bool owns_rule(std::string_view id) const override { return id == "project.a"; }
        std::vector<CleanupActionResult> execute(const std::vector<std::string>&,
                                                 const SpecialCleanerDispatchInput&) const override {
            // Returns an unrequested id ahead of the requested one, showing that unrequested
            // results are placed after all requested ones whatever order the executor used.
            return {completed("project.zzz", CleanupActionKind::delete_), completed("project.a", CleanupActionKind::delete_)};
        }
    } extra;
    // No project row source is given; this dispatch uses only the executor.
    const SpecialCleanerRegistry registry(nullptr, &extra, f.groups);
    const auto results = registry.dispatch_special_cleaner(f.input({"project.a", "special.dropbox-cache"}));
    EXPECT_EQ(ids_of(results), (std::vector<std::string>{"project.a", "special.dropbox-cache", "project.zzz"}));
}

TEST(SpecialCleanerRegistry, CommandCleanerApplyRunsWithTheOperationsCancellation) {
    RegistryFixture f;
    // Only the first cleaner's tool is listed, replacing the fixture's empty catalog for this
    // input.
    const FixedToolCatalog catalog({{"conda", fake_executable("conda")}}, true);
    f.conda_script.replies = {tool_exits(R"({"success":true,"logfiles":["/l"]})")};
    auto input = f.input({"special.conda-cache"});
    input.catalog = &catalog;
    input.dry_run = true;
    const auto results = f.registry.dispatch_special_cleaner(input);
    ASSERT_EQ(results.size(), 1u);
    // With dry_run set, the command cleaner runs only its preview command and the result is
    // previewed rather than completed.
    EXPECT_EQ(results[0].status, CleanupActionStatus::previewed);
    EXPECT_EQ(f.conda_script.command_ids, std::vector<std::string>{"conda.clean-preview"});
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
