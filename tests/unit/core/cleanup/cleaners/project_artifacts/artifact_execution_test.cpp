/*
 * Tests execute_project_artifact_rules and execute_project_artifact_rule, which plan the build
 * outputs of each requested rule below the configured roots, check each candidate again just
 * before deleting it, and return one CleanupActionResult per requested rule id in request order.
 * The fixture builds node projects "a" and "b" with 5 bytes of output each and rust project "rs"
 * with 10. It wires progress into RecordingProgress and stubs out the root index and checkout
 * hooks. Tests that change the tree between plan and deletion take a plan from fresh_plan() first
 * and then call execute_project_artifact_rule directly. Loops over cases call SetUp() and
 * clear_tree() themselves, so that each case starts from a fresh tree.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_execution.hpp"

#include <gtest/gtest.h>

#include "core/cleanup/cleaners/project_artifacts/artifact_candidate.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/project_artifacts/discovery_test_support.hpp"
#include "unit/core/filesystem/deletion_test_support.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {
namespace {

namespace fs = std::filesystem;
using testing_support::canonical_dir;
using testing_support::make_file;
using testing_support::make_rule;
using Status = CleanupActionStatus;
using Reason = CleanupReasonCode;

// Records begin and complete calls as strings in arrival order, so a test can check that each rule
// is bracketed by its own pair.
class RecordingProgress final : public SpecialCleanerProgress {
public:
    void begin_rule(std::string_view rule_id) override { calls.push_back("begin " + std::string(rule_id)); }
    void complete_rule(const CleanupActionResult& result) override { calls.push_back("complete " + result.rule_id); }
    std::vector<std::string> calls;
};

#if !defined(_WIN32)
// Returns true only when /usr/bin/git exists, starts, and exits with status 0 within 120 seconds;
// a false result lets the caller skip its case.
bool run_git(const fs::path& repo, std::vector<fs::path> args) {
    if (!fs::exists("/usr/bin/git")) return false;
    // -C repo goes first, so git acts inside repo without changing this process's directory.
    args.insert(args.begin(), {"-C", repo});
    test::ChildProcess git("/usr/bin/git", args);
    return git.started() && git.wait_for(std::chrono::seconds(120)) == 0;
}
#endif

// Applies over real trees in the sandbox: projects "a" and "b" of the node rule and "rs" of the
// rust rule below one configured root, each build output with a few bytes, and a file outside
// every project that must never change.
class ArtifactExecutionTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = canonical_dir(dir_.path());
        src_ = base_ / "src";
        for (const char* name : {"a", "b"}) {
            make_file(src_ / name / "package.json", "{}");
            make_file(src_ / name / "index.js", "authored");
            make_file(src_ / name / "node_modules" / "dep" / "lib.js", "12345");
        }
        make_file(src_ / "rs" / "Cargo.toml", "[package]");
        make_file(src_ / "rs" / "target" / "debug" / "bin", "0123456789");
        make_file(base_ / "outside" / "precious.txt", "precious");
        // The root index update becomes a no-op and the checkout hooks are default-constructed, so
        // only the tests that set them use them.
        services_.plan.update_root_index = [](const std::vector<fs::path>&) {};
        services_.plan.codex = {};
        request_.rule_ids = {"project.node", "project.rust"};
        request_.configured_roots = {src_.string()};
        request_.cancel_flag = util::make_cancel_flag();
        // Operation id 7 is looked for in the finished log line.
        request_.operation_id = 7;
        request_.progress = &progress_;
    }

    std::vector<CleanupActionResult> execute() {
        return execute_project_artifact_rules(request_, std::span<const CompiledProjectArtifactRule>(rules_), services_);
    }

    // The plan the execution would build, for tests that change the tree before the rule runs.
    ProjectArtifactPlan fresh_plan() {
        auto plan = build_project_artifact_plan_for_execution(request_.configured_roots, false, rules_,
                                                              util::never_cancelled(), request_.exclusions,
                                                              services_.plan);
        // A failed plan fails the test and hands back an empty plan, so the caller's ASSERT on the
        // candidate count stops it.
        EXPECT_TRUE(plan) << plan.error();
        return plan ? std::move(*plan) : ProjectArtifactPlan{};
    }

    void clear_tree() const {
        // Removes everything below base_ but keeps base_ itself, so a following SetUp can rebuild
        // the tree.
        for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
    }

    void expect_untouched_outside() const {
        EXPECT_EQ(test::read_file(base_ / "outside" / "precious.txt"), "precious");
        for (const char* name : {"a", "b"}) {
            EXPECT_EQ(test::read_file(src_ / name / "index.js"), "authored");
            EXPECT_TRUE(fs::exists(src_ / name / "package.json"));
        }
        EXPECT_TRUE(fs::exists(src_ / "rs" / "Cargo.toml"));
    }

    test::TempDir dir_;
    fs::path base_, src_;
    std::vector<CompiledProjectArtifactRule> rules_{make_rule("project.node", {"package.json"}, {"node_modules"}),
                                                    make_rule("project.rust", {"Cargo.toml"}, {"target"})};
    ProjectArtifactExecutionServices services_;
    ProjectArtifactExecutionRequest request_;
    RecordingProgress progress_;
};

TEST_F(ArtifactExecutionTest, DeletesEveryCheckedBuildOutputAndNothingElse) {
    test::LogCapture log("info");
    const auto results = execute();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].rule_id, "project.node");
    EXPECT_EQ(results[0].status, Status::completed);
    EXPECT_EQ(results[0].reason_code, std::nullopt);
    EXPECT_EQ(results[0].action_kind, CleanupActionKind::delete_);
    // Node has two candidates with 5 bytes of lib.js each: 10 bytes expected and released, 2
    // items; rust's target holds the other 10.
    EXPECT_EQ(results[0].bytes_expected, 10u);
    EXPECT_EQ(results[0].released_bytes, 10u);
    EXPECT_EQ(results[0].affected_item_count, 2u);
    EXPECT_EQ(results[1].released_bytes, 10u);
    EXPECT_FALSE(fs::exists(src_ / "a" / "node_modules"));
    EXPECT_FALSE(fs::exists(src_ / "b" / "node_modules"));
    EXPECT_FALSE(fs::exists(src_ / "rs" / "target"));
    expect_untouched_outside();
    EXPECT_EQ(progress_.calls, (std::vector<std::string>{"begin project.node", "complete project.node",
                                                         "begin project.rust", "complete project.rust"}));
    // One finished line per rule, with its counters in key=value form.
    EXPECT_EQ(log.matching({"project_artifact_execution_finished", "operation_id=7", "rule_id=project.node",
                            "status=Completed", "released_bytes=10", "failed_item_count=0"})
                  .size(),
              1u);
}

#if !defined(_WIN32)
// A link inside a build output is never followed: what it points at stays whole, whatever the
// deletion makes of the link itself.
TEST_F(ArtifactExecutionTest, LinkInsideABuildOutputIsNeverFollowed) {
    // Two links inside a's node_modules point outside: one to a directory and one to a file.
    // Whether the deletion removes them or fails on that tree, their targets stay; if node_modules
    // remains, the rule is partial with one failed item.
    make_file(base_ / "outside" / "lib" / "shared.js", "shared");
    fs::create_directory_symlink(base_ / "outside" / "lib", src_ / "a" / "node_modules" / "linked");
    fs::create_symlink(base_ / "outside" / "precious.txt", src_ / "a" / "node_modules" / ".bin-tool");
    request_.rule_ids = {"project.node"};
    const auto results = execute();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(test::read_file(base_ / "outside" / "lib" / "shared.js"), "shared");
    expect_untouched_outside();
    EXPECT_FALSE(fs::exists(src_ / "b" / "node_modules"));
    if (fs::exists(src_ / "a" / "node_modules")) {
        EXPECT_EQ(results[0].failed_item_count, 1u);
        EXPECT_EQ(results[0].status, Status::partial);
    } else {
        EXPECT_EQ(results[0].status, Status::completed);
    }
}
#endif

TEST_F(ArtifactExecutionTest, DryRunDeletesNothingAndAStaleSelectionNothingEither) {
    request_.dry_run = true;
    auto results = execute();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].status, Status::previewed);
    EXPECT_EQ(results[0].reason_code, std::nullopt);
    EXPECT_EQ(results[0].bytes_expected, 10u);
    // A dry run still measures the 10 bytes it would free, but releases, affects and fails
    // nothing.
    EXPECT_EQ(results[0].released_bytes + results[0].affected_item_count + results[0].failed_item_count, 0u);
    EXPECT_TRUE(fs::exists(src_ / "a" / "node_modules"));

    request_.dry_run = false;
    // Node's selection names only a path that is not a candidate, so the whole rule fails with
    // preflightFailed, equal field for field to failed_project_artifact_action; rust's selection
    // matches its target, which goes.
    SourceSelectionMap selections{{"project.node", SourceFilter{{platform::platform_path_key(src_ / "gone")}, false}},
                                  {"project.rust",
                                   SourceFilter{{platform::platform_path_key(src_ / "rs" / "target")}, false}}};
    request_.selections = &selections;
    results = execute();
    EXPECT_EQ(results[0], failed_project_artifact_action("project.node", Reason::preflightFailed));
    EXPECT_EQ(results[1].status, Status::completed);
    EXPECT_TRUE(fs::exists(src_ / "a" / "node_modules"));
    EXPECT_FALSE(fs::exists(src_ / "rs" / "target"));

    // A selection of one of two sources deletes that one only.
    selections = {{"project.node", SourceFilter{{platform::platform_path_key(src_ / "b" / "node_modules")}, false}}};
    results = execute();
    // Only b's 5 bytes are expected.
    EXPECT_EQ(results[0].bytes_expected, 5u);
    EXPECT_TRUE(fs::exists(src_ / "a" / "node_modules"));
    EXPECT_FALSE(fs::exists(src_ / "b" / "node_modules"));
}

TEST_F(ArtifactExecutionTest, CandidatesMeasuredIncompleteAreNeverChosen) {
    // A keypair file and a .git directory in the two outputs keep both of them from being chosen:
    // the rule completes with nothing expected and no failed item, and both files survive.
    make_file(src_ / "a" / "node_modules" / "dep" / "deploy-keypair.json", "secret");
    make_file(src_ / "b" / "node_modules" / ".git" / "HEAD", "ref");
    request_.rule_ids = {"project.node"};
    const auto results = execute();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, Status::completed);
    EXPECT_EQ(results[0].bytes_expected, 0u);
    EXPECT_EQ(results[0].failed_item_count, 0u);
    EXPECT_EQ(test::read_file(src_ / "a" / "node_modules" / "dep" / "deploy-keypair.json"), "secret");
    EXPECT_TRUE(fs::exists(src_ / "b" / "node_modules" / ".git" / "HEAD"));
}

// Whatever changed between the plan and the deletion of a candidate refuses it, and the rest of
// the rule goes on. Each case changes project "a" only; "b" is deleted every time.
TEST_F(ArtifactExecutionTest, ACandidateThatChangedSinceThePlanIsRefused) {
    struct Case {
        const char* name;
        std::function<bool()> change;  // false: the case cannot run here
        Reason reason;
        const char* log_reason;
    };
    const fs::path a_modules = src_ / "a" / "node_modules";
    // Each case pairs a change to "a" with the result's reason_code and a text from its skip log
    // line; the code is coarser than the logged reason, with itemsSkipped for revalidation and
    // identity failures and preflightFailed for the others.
    const std::vector<Case> cases = {
        {"marker removed", [&] { return fs::remove(src_ / "a" / "package.json"); }, Reason::itemsSkipped,
         "reason=revalidationFailed"},
        {"excluded now",
         [&] {
             request_.exclusions.roots = {a_modules / "dep"};
             return true;
         },
         Reason::preflightFailed, "reason=exclusionOverlap"},
        {"keypair appeared",
         [&] {
             make_file(a_modules / "dep" / "ci-keypair.json", "secret");
             return true;
         },
         Reason::preflightFailed, "reason=authoredContentOrUnknown"},
#if !defined(_WIN32)
        {"replaced by a link",
         [&] {
             // node_modules is replaced by a link to "outside", so the identity capture at
             // deletion fails and "outside" must survive.
             fs::remove_all(a_modules);
             fs::create_directory_symlink(base_ / "outside", a_modules);
             return true;
         },
         Reason::itemsSkipped, "reason=identityCaptureFailed"},
        {"tracked by git",
         [&] {
             // Initialising a repository in "a" and force-adding a file under node_modules makes
             // that file tracked; the case is skipped when git is missing or fails.
             return run_git(src_ / "a", {"init", "-q"}) &&
                    run_git(src_ / "a", {"add", "-f", "node_modules/dep/lib.js"});
         },
         Reason::preflightFailed, "tracked files"},
#endif
    };
    for (const auto& c : cases) {
        SetUp();
        // With only node requested, plan.rules[0] is the node rule.
        request_.rule_ids = {"project.node"};
        const auto plan = fresh_plan();
        ASSERT_EQ(plan.rules[0].candidates.size(), 2u) << c.name;
        // A case that cannot run here still clears the tree, so the next SetUp starts empty.
        if (!c.change()) {
            clear_tree();
            continue;
        }
        test::LogCapture log("info");
        const auto result = execute_project_artifact_rule(plan.rules[0], nullptr, request_, services_);
        EXPECT_EQ(result.status, Status::partial) << c.name;
        EXPECT_EQ(result.reason_code, c.reason) << c.name;
        EXPECT_EQ(result.failed_item_count, 1u) << c.name;
        // b's 5 bytes are released and "a" alone fails, hence partial with one failed item.
        EXPECT_EQ(result.released_bytes, 5u) << c.name;
        EXPECT_FALSE(fs::exists(src_ / "b" / "node_modules")) << c.name;
        EXPECT_TRUE(fs::exists(a_modules)) << c.name;
        EXPECT_EQ(test::read_file(base_ / "outside" / "precious.txt"), "precious") << c.name;
        EXPECT_EQ(log.matching({"project_artifact_delete_skipped", "rule_id=project.node", c.log_reason}).size(), 1u)
            << c.name;
        // SetUp does not reset exclusions, so the change made by the exclusion case is undone
        // here.
        request_.exclusions = {};
        clear_tree();
    }
}

// Each candidate gets its project root as its checkout; before deletion, the checkout must verify
// and no writer may run. Running writers block the rule and are listed, without the name that
// differs from the first only in case; an invalid checkout or an unknown writer list fails it with
// preflightFailed. In every case both candidates count as failed and stay on disk.
TEST_F(ArtifactExecutionTest, TheAssistantsCheckoutIsCheckedBeforeItsOutputsGo) {
    struct Case {
        const char* name;
        bool checkout_valid;
        Result<std::vector<std::string>, std::string> writers;
        Status status;
        Reason reason;
        std::vector<std::string> processes;
    };
    const std::vector<Case> cases = {
        {"writers running", true, std::vector<std::string>{"Codex", "codex", "ChatGPT"}, Status::blocked,
         Reason::runningProcesses, {"Codex", "ChatGPT"}},
        {"checkout changed", false, std::vector<std::string>{}, Status::failed, Reason::preflightFailed, {}},
        {"writers unknown", true, Unexpected(std::string("no snapshot")), Status::failed, Reason::preflightFailed, {}},
    };
    for (const auto& c : cases) {
        auto plan = fresh_plan();
        auto rule = plan.rules[0];
        for (auto& candidate : rule.candidates) candidate.codex_checkout = candidate.project_root;
        services_.plan.codex.verify_checkout = [&](const fs::path&) { return c.checkout_valid; };
        services_.plan.codex.running_writers = [&] { return c.writers; };
        const auto result = execute_project_artifact_rule(rule, nullptr, request_, services_);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.reason_code, c.reason) << c.name;
        EXPECT_EQ(result.failed_item_count, 2u) << c.name;
        EXPECT_EQ(result.running_processes, c.processes) << c.name;
        EXPECT_TRUE(fs::exists(src_ / "a" / "node_modules")) << c.name;
        EXPECT_TRUE(fs::exists(src_ / "b" / "node_modules")) << c.name;
    }
    // No writer runs: the outputs go.
    auto plan = fresh_plan();
    auto rule = plan.rules[0];
    for (auto& candidate : rule.candidates) candidate.codex_checkout = candidate.project_root;
    services_.plan.codex.verify_checkout = [](const fs::path&) { return true; };
    // A default-constructed Result counts as success with an empty writer list, so nothing blocks.
    services_.plan.codex.running_writers = [] { return Result<std::vector<std::string>, std::string>{}; };
    EXPECT_EQ(execute_project_artifact_rule(rule, nullptr, request_, services_).status, Status::completed);
    EXPECT_FALSE(fs::exists(src_ / "a" / "node_modules"));
}

TEST_F(ArtifactExecutionTest, OutcomesOfMixedCandidates) {
    // Wraps the current hook so that a measurement of exactly target reports one skipped entry,
    // making it incomplete, while other answers pass through; the previous hook is captured by
    // value, so wrapping twice would stack.
    const auto incomplete_for = [this](const fs::path& target) {
        const auto real = services_.plan.aggregation.platform_aggregate;
        services_.plan.aggregation.platform_aggregate =
            [real, target](const fs::path& d, const util::CancellationCheck& c,
                           const platform::DirectoryAggregateProgress& p,
                           const platform::DirectoryAggregateNamePredicate& n) {
                auto answer = real(d, c, p, n);
                if (answer && d == target) answer->skipped_entry_count = 1;
                return answer;
            };
    };
    // One refused by an exclusion, one measured incomplete now: nothing released.
    auto plan = fresh_plan();
    request_.exclusions.roots = {src_ / "a" / "node_modules" / "dep"};
    incomplete_for(src_ / "b" / "node_modules");
    // "a" is refused by the new exclusion and "b" is measured incomplete, so both fail and nothing
    // is released.
    auto result = execute_project_artifact_rule(plan.rules[0], nullptr, request_, services_);
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.reason_code, Reason::itemsSkipped);
    EXPECT_EQ(result.failed_item_count, 2u);
    EXPECT_TRUE(fs::exists(src_ / "b" / "node_modules"));

    // A deletion that fails after another succeeded.
    services_ = {};
    services_.plan.update_root_index = [](const std::vector<fs::path>&) {};
    services_.plan.codex = {};
    request_.exclusions = {};
    test::HookedDeletionFs hooked;
    int lib_deletions = 0;
    hooked.before_delete_file = [&lib_deletions](const platform::DirectoryHandle&,
                                                 const fs::path& name) -> Result<void, platform::IoError> {
        // The post-increment fails only the second lib.js deletion: a's goes first in plan order,
        // and b's meets PermissionDenied and survives.
        if (name == "lib.js" && lib_deletions++ == 1) {
            return Unexpected(platform::IoError::from_kind(platform::IoErrorKind::PermissionDenied, "denied"));
        }
        return {};
    };
    services_.deletion = &hooked;
    plan = fresh_plan();
    test::LogCapture log("warn");
    result = execute_project_artifact_rule(plan.rules[0], nullptr, request_, services_);
    EXPECT_EQ(result.status, Status::partial);
    EXPECT_EQ(result.reason_code, Reason::itemsSkipped);
    EXPECT_EQ(result.released_bytes, 5u);
    EXPECT_EQ(result.failed_item_count, 1u);
    EXPECT_FALSE(fs::exists(src_ / "a" / "node_modules"));
    EXPECT_EQ(test::read_file(src_ / "b" / "node_modules" / "dep" / "lib.js"), "12345");
    // The failure log line carries a partial= key.
    EXPECT_EQ(log.matching({"project_artifact_delete_failed", "rule_id=project.node", "partial="}).size(), 1u);
}

// With the flag already set, no candidate is deleted; the rule fails as cancelled and counts one
// failed item, not two.
TEST_F(ArtifactExecutionTest, CancellationStopsAtTheNextCandidateAndMarksEveryRule) {
    auto plan = fresh_plan();
    request_.cancel_flag->store(true);
    auto result = execute_project_artifact_rule(plan.rules[0], nullptr, request_, services_);
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.reason_code, Reason::cancelled);
    EXPECT_EQ(result.failed_item_count, 1u);
    EXPECT_TRUE(fs::exists(src_ / "a" / "node_modules"));

    // A rule with no candidates still completes, but it carries the cancelled reason, so every
    // rule shows the cancellation.
    PlannedArtifactRule nothing{rules_[1], {}};
    result = execute_project_artifact_rule(nothing, nullptr, request_, services_);
    EXPECT_EQ(result.status, Status::completed);
    EXPECT_EQ(result.reason_code, Reason::cancelled);
}

TEST_F(ArtifactExecutionTest, RulesThatCannotRunFailTogether) {
    request_.rule_ids = {"project.node", "project.unknown", "project.rust"};
    // When the catalog cannot load, every requested id, known or not, gets cleanerUnavailable, and
    // a single error line names the catalog load.
    const Result<std::span<const CompiledProjectArtifactRule>, std::string> broken =
        Unexpected(std::string("catalog broken"));
    {
        test::LogCapture log("error");
        const auto results = execute_project_artifact_rules(request_, broken, services_);
        ASSERT_EQ(results.size(), 3u);
        for (const auto& r : results) {
            EXPECT_EQ(r, failed_project_artifact_action(r.rule_id, Reason::cleanerUnavailable));
        }
        EXPECT_EQ(log.matching({"project_artifact_execute_failed", "reason=catalogLoad"}).size(), 1u);
    }
    auto results = execute();
    // With the real catalog, only the unknown id fails; the other rules still run.
    EXPECT_EQ(results[1], failed_project_artifact_action("project.unknown", Reason::cleanerUnavailable));
    EXPECT_EQ(results[2].status, Status::completed);

    // Thirty-three copies of the root make planning fail, so every rule fails preflight.
    request_.configured_roots.assign(33, src_.string());
    results = execute();
    for (const auto& r : results) EXPECT_EQ(r, failed_project_artifact_action(r.rule_id, Reason::preflightFailed));

    // Cancelled before the plan: the plan is cut short and nothing runs, also in a dry run.
    request_.configured_roots = {src_.string()};
    request_.cancel_flag->store(true);
    request_.dry_run = true;
    results = execute();
    for (const auto& r : results) EXPECT_EQ(r, failed_project_artifact_action(r.rule_id, Reason::preflightFailed));
    // No requested rule ids means no results, even with a broken catalog.
    EXPECT_TRUE(execute_project_artifact_rules({}, broken, services_).empty());
}

}  // namespace
}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
