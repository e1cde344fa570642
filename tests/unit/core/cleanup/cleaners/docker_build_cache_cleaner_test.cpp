/*
 * Runs DockerBuildCacheCleaner against a ScriptedRunner that hands out canned outcomes in order
 * and records each command id and argument list. A scan runs only `docker system df` and turns its
 * build-cache report into a row. Execute runs df as a preflight, then `builder prune`, then df
 * again to verify, and it stops at the first step that fails. The fixture reports go through the
 * disk-usage reader, so their units are decimal and only records with InUse and Shared both
 * "false" count. LogCapture gathers log lines so each case can check for the one warning it
 * expects, or for none.
 */
#include "core/cleanup/cleaners/docker_build_cache_cleaner.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/command_cleaner_fakes.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using platform::ControlledCommandError;
using namespace fakes;

// An empty BuildCache array reads as 0 bytes and 0 items, so execute completes after the single df
// call.
const std::string kEmpty = R"({"BuildCache":[]})";
// Two reclaimable records (3 GB), one in use and one shared.
const std::string kFull =
    R"({"BuildCache":[{"InUse":"false","Shared":"false","Size":"1GB"},{"InUse":"false","Shared":"false","Size":"2GB"},)"
    R"({"InUse":"true","Shared":"false","Size":"5GB"},{"InUse":"false","Shared":"true","Size":"7GB"}]})";
// kOneLeft holds 1000000000 bytes in one item. Read as the verify result after kFull, it gives a
// release of 3000000000 − 1000000000 = 2000000000 bytes.
const std::string kOneLeft = R"({"BuildCache":[{"InUse":"false","Shared":"false","Size":"1GB"}]})";
// A reclaimable record of size 0 is not counted, so execute treats it like an empty cache and
// never runs prune.
const std::string kZeroSized = R"({"BuildCache":[{"InUse":"false","Shared":"false","Size":"0B"}]})";

// Both argument lists are compared element by element, so each pins the default context and its
// exact flags: df asks for verbose JSON output, and prune passes --all and --force.
const std::vector<std::string> kDfArgs = {"--context", "default", "system", "df", "--verbose", "--format", "json"};
const std::vector<std::string> kPruneArgs = {"--context", "default", "builder", "prune", "--all", "--force"};

TEST(DockerBuildCacheCleaner, Constants) {
    const DockerBuildCacheCleaner cleaner;
    EXPECT_EQ(cleaner.rule_id(), "special.docker-build-cache");
    EXPECT_EQ(cleaner.policy_version(), "docker-build-cache-v2-local-default-context");
    EXPECT_EQ(cleaner.rule_category(), RuleCategory::container);
    ASSERT_EQ(cleaner.executable_names().size(), 2u);
    EXPECT_EQ(cleaner.executable_names()[0], "docker");
    EXPECT_EQ(cleaner.executable_names()[1], "docker.exe");
}

// A limited row carries zero bytes and zero files whatever the report held. The fourth case fails
// on a shared record that would not be counted, because every record must parse. A runner failure
// such as OutputLimitExceeded is reported as CommandUnavailable.
TEST(DockerBuildCacheCleaner, ScanRows) {
    const FixedToolCatalog catalog({{"docker", fake_executable("docker")}}, false);
    struct Case {
        RunOutcome run;
        RuleScanStatus status;
        std::uint64_t bytes;
        std::uint64_t files;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {tool_exits(kFull), RuleScanStatus::found, 3000000000ULL, 2, ""},
        {tool_exits(kEmpty), RuleScanStatus::clean, 0, 0, ""},
        {tool_exits(kFull, 1), RuleScanStatus::limited, 0, 0, "NonZeroExit"},
        {tool_exits(R"({"BuildCache":[{"InUse":"false","Shared":"true","Size":"1.2 GB"}]})"), RuleScanStatus::limited,
         0, 0, "InvalidOutput"},
        {runner_fails(ControlledCommandError::OutputLimitExceeded), RuleScanStatus::limited, 0, 0,
         "CommandUnavailable"},
    };
    for (const auto& c : cases) {
        sorrelbay::test::LogCapture logs("warn");
        // Each case gets a fresh script with one outcome, and exactly one df call is expected, so
        // a scan never retries.
        ScriptedRunner script{{c.run}};
        const DockerBuildCacheCleaner cleaner(script.runner());
        const auto row = cleaner.scan_row(catalog, util::never_cancelled());
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.bytes, c.bytes);
        EXPECT_EQ(row.file_count, c.files);
        EXPECT_EQ(row.category, RuleCategory::container);
        EXPECT_EQ(row.group, RuleGroup::container);
        ASSERT_EQ(script.arguments.size(), 1u);
        EXPECT_EQ(script.command_ids[0], "docker.system-df");
        EXPECT_EQ(script.arguments[0], kDfArgs);
        // The match requires the cleaner's log target and stage=preview together with the case's
        // reason.
        const auto warnings = logs.matching({"WARN", "sorrelbay_core::cleanup::cleaners::docker_build_cache",
                                             "docker_build_cache_cleaner_failed stage=preview reason=" + c.warning});
        EXPECT_EQ(warnings.size(), c.warning.empty() ? 0u : 1u) << c.warning;
    }
}

TEST(DockerBuildCacheCleaner, ExecuteStages) {
    using S = CleanupActionStatus;
    using R = CleanupReasonCode;
    const std::string df = "docker.system-df";
    const std::string prune = "docker.builder-prune";
    struct Case {
        std::string name;
        std::vector<RunOutcome> runs;
        bool dry_run;
        S status;
        std::optional<R> reason;
        std::uint64_t expected, released, affected, failed;
        std::vector<std::string> commands;
        std::string warning;  // a piece of the one warning line, empty for none
    };
    // Worked numbers: "some left" goes from 3000000000 bytes in 2 items to 1000000000 in 1, so
    // 2000000000 bytes are released and 1 item is affected. "grew meanwhile" goes from 1000000000
    // to 3000000000 and reports 0 released and 0 affected rather than a negative amount. A
    // preflight failure has no reading, so its expected bytes are 0. In "verify garbage" the prune
    // receives "not json", which is ignored, and the verify df receives "{}", which lacks
    // BuildCache. The third argument of tool_exits appears in the log as stderr_bytes.
    const std::vector<Case> cases = {
        {"preflight non-zero", {tool_exits(kFull, 1)}, false, S::failed, R::preflightFailed, 0, 0, 0, 1, {df},
         "docker_build_cache_cleaner_failed stage=execute_preflight reason=NonZeroExit"},
        {"dry run", {tool_exits(kFull)}, true, S::previewed, std::nullopt, 3000000000ULL, 0, 0, 0, {df}, ""},
        {"empty cache", {tool_exits(kEmpty)}, false, S::completed, std::nullopt, 0, 0, 0, 0, {df}, ""},
        {"only zero-sized records", {tool_exits(kZeroSized)}, false, S::completed, std::nullopt, 0, 0, 0, 0, {df}, ""},
        {"prune exits 125", {tool_exits(kFull), tool_exits("", 125, 12)}, false, S::failed, R::executionFailed,
         3000000000ULL, 0, 0, 1, {df, prune},
         "docker_build_cache_prune_failed reason=nonZeroExit stderr_bytes=12 elapsed_ms=7"},
        {"prune timed out", {tool_exits(kFull), runner_fails(ControlledCommandError::TimedOut)}, false, S::failed,
         R::executionFailed, 3000000000ULL, 0, 0, 1, {df, prune},
         "docker_build_cache_cleaner_failed stage=prune reason=CommandUnavailable"},
        {"prune cancelled", {tool_exits(kFull), runner_fails(ControlledCommandError::Cancelled)}, false, S::failed,
         R::executionFailed, 3000000000ULL, 0, 0, 1, {df, prune},
         "docker_build_cache_cleaner_failed stage=prune reason=Cancelled"},
        {"verify garbage", {tool_exits(kFull), tool_exits("not json"), tool_exits("{}")}, false, S::partial,
         R::verificationFailed, 3000000000ULL, 0, 0, 1, {df, prune, df},
         "docker_build_cache_cleaner_failed stage=execute_verify reason=InvalidOutput"},
        // The prune's output is never parsed.
        {"all pruned", {tool_exits(kFull), tool_exits("Total: 3GB\x01\n"), tool_exits(kEmpty)}, false, S::completed,
         std::nullopt, 3000000000ULL, 3000000000ULL, 2, 0, {df, prune, df}, ""},
        // Cache left after the prune still counts as completed.
        {"some left", {tool_exits(kFull), tool_exits(""), tool_exits(kOneLeft)}, false, S::completed, std::nullopt,
         3000000000ULL, 2000000000ULL, 1, 0, {df, prune, df}, ""},
        {"grew meanwhile", {tool_exits(kOneLeft), tool_exits(""), tool_exits(kFull)}, false, S::completed,
         std::nullopt, 1000000000ULL, 0, 0, 0, {df, prune, df}, ""},
    };
    for (const auto& c : cases) {
        sorrelbay::test::LogCapture logs("warn");
        // The script takes its own copy of the case's outcomes and consumes one per command.
        ScriptedRunner script{{c.runs.begin(), c.runs.end()}};
        const DockerBuildCacheCleaner cleaner(script.runner());
        const auto result = cleaner.execute(fake_executable("docker"), c.dry_run, util::never_cancelled());
        EXPECT_EQ(result.rule_id, "special.docker-build-cache") << c.name;
        EXPECT_EQ(result.action_kind, CleanupActionKind::command) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        // reason_code is optional; every successful case expects it to be empty.
        EXPECT_EQ(result.reason_code, c.reason) << c.name;
        EXPECT_EQ(result.bytes_expected, c.expected) << c.name;
        EXPECT_EQ(result.released_bytes, c.released) << c.name;
        EXPECT_EQ(result.affected_item_count, c.affected) << c.name;
        EXPECT_EQ(result.failed_item_count, c.failed) << c.name;
        EXPECT_EQ(script.command_ids, c.commands) << c.name;
        // All WARN lines are gathered, so a failing case must log exactly one warning in total and
        // a successful case none.
        const auto warnings = logs.matching({"WARN"});
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.name;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.name;
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << c.name << ": " << warnings[0];
        }
    }
}

TEST(DockerBuildCacheCleaner, SuccessfulPruneIsLoggedWithItsSizes) {
    sorrelbay::test::LogCapture logs("info");
    ScriptedRunner script{{tool_exits(kFull), tool_exits("Total reclaimed space: 3GB\n", 0, 5), tool_exits(kEmpty)}};
    const DockerBuildCacheCleaner cleaner(script.runner());
    (void)cleaner.execute(fake_executable("docker"), false, util::never_cancelled());
    // stdout_bytes=27 is the length of "Total reclaimed space: 3GB\n", and stderr_bytes=5 is the
    // third argument given to tool_exits. The prune is the second of the three commands, hence
    // arguments[1] below.
    EXPECT_EQ(
        logs.matching({"INFO", "docker_build_cache_prune_completed stdout_bytes=27 stderr_bytes=5 elapsed_ms=7"}).size(),
        1u);
    ASSERT_EQ(script.arguments.size(), 3u);
    EXPECT_EQ(script.arguments[1], kPruneArgs);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
