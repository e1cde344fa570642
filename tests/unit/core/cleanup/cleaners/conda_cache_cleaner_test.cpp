/*
 * Tests how CondaCacheCleaner reads conda's dry-run JSON report and how its execute stages run: a
 * preflight dry run, the clean with --yes, and a verifying dry run. Every run is answered by a
 * ScriptedRunner reply, so the tests can set each stage's outcome. The case tables check the row
 * or result fields, the command ids started, and the single warning each failure must log, given
 * by stage and reason. Bytes come from total_size, and items count the index-cache files, the log
 * files and each tarball.
 */
#include "core/cleanup/cleaners/conda_cache_cleaner.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/command_cleaner_fakes.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using platform::ControlledCommandError;
using namespace fakes;

// A success report that lists nothing reads as nothing to clean.
const std::string kClean = R"({"success":true})";
// 150 bytes in two tarballs, one index-cache file and one log file: four items.
const std::string kFull =
    R"({"success":true,"index_cache":{"files":["/c/repodata.json"]},"logfiles":["/l/x.log"],)"
    R"("tarballs":{"pkg_sizes":{"/p":{"a.conda":100,"b.conda":50}},"total_size":150}})";
// A single log file and no tarballs: 0 bytes and 1 item.
const std::string kOneLogLeft = R"({"success":true,"logfiles":["/l/x.log"]})";
// A single 100-byte tarball: 100 bytes and 1 item.
const std::string kHalfLeft =
    R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"a.conda":100}},"total_size":100}})";
// The package sizes add up to 90 while total_size says 100, so this report must be rejected as
// InvalidOutput.
const std::string kMismatch = R"({"success":true,"tarballs":{"pkg_sizes":{"/p":{"a":60,"b":30}},"total_size":100}})";

// The dry-run and clean argument lists differ only in --dry-run against --yes.
const std::vector<std::string> kPreviewArgs = {"clean", "--index-cache", "--tarballs", "--logfiles", "--dry-run",
                                               "--json"};
const std::vector<std::string> kCleanArgs = {"clean", "--index-cache", "--tarballs", "--logfiles", "--yes", "--json"};

// Only "conda.exe" is listed, so the lookup has to fall through to the second executable name.
FixedToolCatalog catalog_with_conda() { return FixedToolCatalog({{"conda.exe", fake_executable("conda.exe")}}, true); }

TEST(CondaCacheCleaner, Constants) {
    const CondaCacheCleaner cleaner;
    EXPECT_EQ(cleaner.rule_id(), "special.conda-cache");
    EXPECT_EQ(cleaner.policy_version(), "conda-cache-v1-safe-metadata-tarballs-logs");
    EXPECT_EQ(cleaner.rule_category(), RuleCategory::development);
    ASSERT_EQ(cleaner.executable_names().size(), 2u);
    EXPECT_EQ(cleaner.executable_names()[0], "conda");
    EXPECT_EQ(cleaner.executable_names()[1], "conda.exe");
}

// 150 bytes from total_size, and 4 items: two tarballs, one index file and one log file, all from
// a single preview run.
TEST(CondaCacheCleaner, PreviewRunsTheDryRunAndReadsItsSizes) {
    ScriptedRunner script{{tool_exits(kFull)}};
    const CondaCacheCleaner cleaner(script.runner());
    const auto preview = cleaner.preview(fake_executable("conda"), util::never_cancelled());
    EXPECT_EQ(preview.availability, CommandCleanerAvailability::measured);
    EXPECT_EQ(preview.bytes, 150u);
    EXPECT_EQ(preview.item_count, 4u);
    ASSERT_EQ(script.command_ids, std::vector<std::string>{"conda.clean-preview"});
    EXPECT_EQ(script.arguments[0], kPreviewArgs);
}

TEST(CondaCacheCleaner, ScanRowsFromTheToolsAnswer) {
    struct Case {
        RunOutcome run;
        RuleScanStatus status;
        bool selectable;
        std::uint64_t bytes;
        std::uint64_t files;
        std::string warning;  // reason of the preview's warning, empty for none
    };
    const std::vector<Case> cases = {
        {tool_exits(kFull), RuleScanStatus::found, true, 150, 4, ""},
        {tool_exits(kClean), RuleScanStatus::clean, false, 0, 0, ""},
        // Found and selectable with 0 bytes: --apply does not pick it, an apply of the rule cleans.
        {tool_exits(kOneLogLeft), RuleScanStatus::found, true, 0, 1, ""},
        // A non-zero exit is not read, even when the output would be valid.
        {tool_exits(kFull, 1), RuleScanStatus::limited, false, 0, 0, "NonZeroExit"},
        {tool_exits(kMismatch), RuleScanStatus::limited, false, 0, 0, "InvalidOutput"},
        {tool_exits("\x1b[31mgarbage\n"), RuleScanStatus::limited, false, 0, 0, "InvalidOutput"},
        {runner_fails(ControlledCommandError::OutputLimitExceeded), RuleScanStatus::limited, false, 0, 0,
         "CommandUnavailable"},
        {runner_fails(ControlledCommandError::TimedOut), RuleScanStatus::limited, false, 0, 0, "CommandUnavailable"},
        {runner_fails(ControlledCommandError::ExecutableChanged), RuleScanStatus::limited, false, 0, 0,
         "ExecutableChanged"},
        {runner_fails(ControlledCommandError::Cancelled), RuleScanStatus::limited, false, 0, 0, "Cancelled"},
    };
    // Each case gets a fresh log capture and a one-reply script, so warnings and command ids do
    // not carry over from earlier cases.
    for (const auto& c : cases) {
        sorrelbay::test::LogCapture logs("warn");
        ScriptedRunner script{{c.run}};
        const CondaCacheCleaner cleaner(script.runner());
        const auto row = cleaner.scan_row(catalog_with_conda(), util::never_cancelled());
        EXPECT_EQ(row.rule_id, "special.conda-cache");
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.selectable, c.selectable);
        EXPECT_TRUE(row.available);
        EXPECT_EQ(row.bytes, c.bytes);
        EXPECT_EQ(row.file_count, c.files);
        EXPECT_EQ(row.category, RuleCategory::development);
        EXPECT_EQ(row.group, RuleGroup::development);
        EXPECT_EQ(row.risk, RuleRisk::recoverable);
        EXPECT_FALSE(row.default_selected || row.recommended_selected || row.requires_app_close ||
                     row.sources_truncated);
        EXPECT_TRUE(row.sources.empty() && row.running_processes.empty());
        // Warnings are matched on level, module and preview-stage message, so the check sees only
        // this cleaner's preview failures.
        const auto warnings = logs.matching({"WARN", "sorrelbay_core::cleanup::cleaners::conda_cache",
                                             "conda_cache_cleaner_failed stage=preview reason="});
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.warning;
            EXPECT_NE(warnings[0].find("reason=" + c.warning), std::string::npos) << warnings[0];
        }
    }
}

// One row of the execute table: the scripted replies in order, the expected status and reason, the
// byte and item counts, and the command ids started.
struct ExecuteCase {
    std::string name;
    std::vector<RunOutcome> runs;
    bool dry_run;
    CleanupActionStatus status;
    std::optional<CleanupReasonCode> reason;
    std::uint64_t expected;
    std::uint64_t released;
    std::uint64_t affected;
    std::uint64_t failed;
    std::vector<std::string> commands;
    std::string warning;  // "stage reason" of the one warning, empty for none
};

// Released bytes are the preflight bytes minus the verified bytes, and affected items are the item
// counts subtracted the same way. In "half left", 150 minus 100 gives 50 released, and 4 minus 1
// gives 3 affected. When verification finds leftovers, the failed count is the number of items
// still listed: 1 in "half left", 4 in "grew meanwhile". A failed stage counts one failed item and
// releases nothing, even after a clean that succeeded.
TEST(CondaCacheCleaner, ExecuteStages) {
    using S = CleanupActionStatus;
    using R = CleanupReasonCode;
    const std::string preview = "conda.clean-preview";
    const std::string clean = "conda.clean";
    const std::vector<ExecuteCase> cases = {
        {"preflight cannot run", {runner_fails(ControlledCommandError::SpawnFailed)}, false, S::failed,
         R::preflightFailed, 0, 0, 0, 1, {preview}, "execute_preflight CommandUnavailable"},
        {"preflight garbage", {tool_exits("not json")}, false, S::failed, R::preflightFailed, 0, 0, 0, 1, {preview},
         "execute_preflight InvalidOutput"},
        {"dry run", {tool_exits(kFull)}, true, S::previewed, std::nullopt, 150, 0, 0, 0, {preview}, ""},
        {"nothing to clean", {tool_exits(kClean)}, false, S::completed, std::nullopt, 0, 0, 0, 0, {preview}, ""},
        {"clean exits non-zero", {tool_exits(kFull), tool_exits(kClean, 1)}, false, S::failed, R::executionFailed,
         150, 0, 0, 1, {preview, clean}, "clean NonZeroExit"},
        {"clean reports failure", {tool_exits(kFull), tool_exits(R"({"success":false})")}, false, S::failed,
         R::executionFailed, 150, 0, 0, 1, {preview, clean}, "clean InvalidOutput"},
        {"clean output over its cap", {tool_exits(kFull), runner_fails(ControlledCommandError::OutputLimitExceeded)},
         false, S::failed, R::executionFailed, 150, 0, 0, 1, {preview, clean}, "clean CommandUnavailable"},
        {"clean cancelled", {tool_exits(kFull), runner_fails(ControlledCommandError::Cancelled)}, false, S::failed,
         R::executionFailed, 150, 0, 0, 1, {preview, clean}, "clean Cancelled"},
        {"verify fails", {tool_exits(kFull), tool_exits(kClean), tool_exits("", 2)}, false, S::partial,
         R::verificationFailed, 150, 0, 0, 1, {preview, clean, preview}, "execute_verify NonZeroExit"},
        // The clean's own report is only checked for success; its sizes are not used.
        {"all gone", {tool_exits(kFull), tool_exits(kMismatch), tool_exits(kClean)}, false, S::completed,
         std::nullopt, 150, 150, 4, 0, {preview, clean, preview}, ""},
        {"one log file left", {tool_exits(kFull), tool_exits(kClean), tool_exits(kOneLogLeft)}, false, S::partial,
         R::verificationFailed, 150, 150, 3, 1, {preview, clean, preview}, ""},
        {"half left", {tool_exits(kFull), tool_exits(kClean), tool_exits(kHalfLeft)}, false, S::partial,
         R::verificationFailed, 150, 50, 3, 1, {preview, clean, preview}, ""},
        // Index and log files only: 0 bytes, but the clean runs.
        {"logs only", {tool_exits(kOneLogLeft), tool_exits(kClean), tool_exits(kClean)}, false, S::completed,
         std::nullopt, 0, 0, 1, 0, {preview, clean, preview}, ""},
        // More left afterwards than before: released and affected stop at 0.
        {"grew meanwhile", {tool_exits(kHalfLeft), tool_exits(kClean), tool_exits(kFull)}, false, S::partial,
         R::verificationFailed, 100, 0, 0, 4, {preview, clean, preview}, ""},
    };
    for (const auto& c : cases) {
        sorrelbay::test::LogCapture logs("warn");
        // The vector of replies is copied into the deque the runner pops from.
        ScriptedRunner script{{c.runs.begin(), c.runs.end()}};
        const CondaCacheCleaner cleaner(script.runner());
        const auto result = cleaner.execute(fake_executable("conda"), c.dry_run, util::never_cancelled());
        EXPECT_EQ(result.rule_id, "special.conda-cache") << c.name;
        EXPECT_EQ(result.action_kind, CleanupActionKind::command) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.reason_code, c.reason) << c.name;
        EXPECT_EQ(result.bytes_expected, c.expected) << c.name;
        EXPECT_EQ(result.released_bytes, c.released) << c.name;
        EXPECT_EQ(result.affected_item_count, c.affected) << c.name;
        EXPECT_EQ(result.failed_item_count, c.failed) << c.name;
        EXPECT_TRUE(result.running_processes.empty()) << c.name;
        EXPECT_EQ(script.command_ids, c.commands) << c.name;
        const auto warnings = logs.matching({"WARN", "conda_cache_cleaner_failed"});
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.name;
        } else {
            // The expected warning is split at its first space into the stage and the reason.
            const auto space = c.warning.find(' ');
            const std::string expected = "conda_cache_cleaner_failed stage=" + c.warning.substr(0, space) +
                                         " reason=" + c.warning.substr(space + 1);
            ASSERT_EQ(warnings.size(), 1u) << c.name;
            EXPECT_NE(warnings[0].find(expected), std::string::npos) << c.name << ": " << warnings[0];
        }
    }
}

// Bytes reach 0 while one item is left, and both the before and after states appear in the info
// line. The second recorded run is the clean, with the --yes arguments.
TEST(CondaCacheCleaner, CompletedCleanLogsBothStates) {
    sorrelbay::test::LogCapture logs("info");
    ScriptedRunner script{{tool_exits(kFull), tool_exits(kClean), tool_exits(kOneLogLeft)}};
    const CondaCacheCleaner cleaner(script.runner());
    (void)cleaner.execute(fake_executable("conda"), false, util::never_cancelled());
    EXPECT_EQ(logs.matching({"INFO", "conda_cache_clean_completed bytes_before=150 bytes_after=0 items_before=4 "
                                     "items_after=1"})
                  .size(),
              1u);
    ASSERT_EQ(script.arguments.size(), 3u);
    EXPECT_EQ(script.arguments[1], kCleanArgs);
}

TEST(CondaCacheCleaner, CancellationReachesEveryRun) {
    auto flag = util::make_cancel_flag();
    // The flag is set before apply starts. ScriptedRunner records the preview, then sees the
    // command's cancellation report true and returns Cancelled, so the kFull reply is never used.
    // This shows the token is passed into each run.
    flag->store(true);
    ScriptedRunner script{{tool_exits(kFull)}};
    const CondaCacheCleaner cleaner(script.runner());
    const auto result = cleaner.apply(catalog_with_conda(), false, util::cancellation_from_flag(flag));
    // The stage decides the reason, a cancellation included.
    EXPECT_EQ(result.status, CleanupActionStatus::failed);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::preflightFailed);
    EXPECT_EQ(script.command_ids, std::vector<std::string>{"conda.clean-preview"});
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
