/*
 * Tests the command-cleaner behaviour shared by the Conda and Docker cleaners, using
 * ScriptedRunner and FixedToolCatalog so that no process is started. Each cleaner is built with a
 * runner callback, and the tests look at the rows, results and log lines that come from missing
 * tools, runner errors and previews. The descriptor-row tests build a row straight from a
 * CommandCleanerPreview, with no run at all.
 */
#include "core/cleanup/cleaners/command_cleaner.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/cleanup/cleaners/conda_cache_cleaner.hpp"
#include "core/cleanup/cleaners/docker_build_cache_cleaner.hpp"
#include "support/log_capture.hpp"
#include "unit/core/cleanup/cleaners/command_cleaner_fakes.hpp"

namespace sorrelbay::core::cleanup {
namespace {

using platform::ControlledCommandError;
using namespace fakes;

// Every runner error except Cancelled and ExecutableChanged becomes CommandUnavailable.
// NonZeroExit and InvalidOutput have no runner error of their own, since they come from the
// cleaner reading a finished run.
TEST(CommandCleaner, RunnerErrorsMapOntoTheCleanersVocabulary) {
    using E = ControlledCommandError;
    const std::vector<std::pair<E, std::string_view>> cases = {
        {E::Cancelled, "Cancelled"},
        {E::ExecutableChanged, "ExecutableChanged"},
        {E::InvalidExecutable, "CommandUnavailable"},
        {E::SpawnFailed, "CommandUnavailable"},
        {E::ReaderFailed, "CommandUnavailable"},
        {E::WaitFailed, "CommandUnavailable"},
        {E::TimedOut, "CommandUnavailable"},
        {E::OutputLimitExceeded, "CommandUnavailable"},
    };
    for (const auto& [error, name] : cases) {
        EXPECT_EQ(command_cleaner_error_name(map_controlled_command_error(error)), name);
    }
    EXPECT_EQ(command_cleaner_error_name(CommandCleanerError::NonZeroExit), "NonZeroExit");
    EXPECT_EQ(command_cleaner_error_name(CommandCleanerError::InvalidOutput), "InvalidOutput");
}

TEST(CommandCleaner, MissingToolRowsRunNothing) {
    // When the catalog is complete, Docker is known to be absent, so the row is notApplicable and
    // unavailable. When it is incomplete, absence cannot be proved, so the row is limited but
    // still available. In both cases nothing runs and nothing is logged.
    for (const bool complete : {true, false}) {
        sorrelbay::test::LogCapture logs("warn");
        ScriptedRunner script;
        const DockerBuildCacheCleaner cleaner(script.runner());
        // Conda's executable is listed, Docker's is not.
        const FixedToolCatalog catalog({{"conda", fake_executable("conda")}}, complete);
        const auto row = cleaner.scan_row(catalog, util::never_cancelled());
        EXPECT_EQ(row.status, complete ? RuleScanStatus::notApplicable : RuleScanStatus::limited);
        EXPECT_EQ(row.available, !complete);
        EXPECT_FALSE(row.selectable);
        EXPECT_EQ(row.bytes, 0u);
        EXPECT_EQ(row.file_count, 0u);
        EXPECT_TRUE(script.command_ids.empty());
        EXPECT_TRUE(logs.lines().empty());
    }
}

// Both names are listed, and the executable found under "conda" is the one started. A bare success
// reply makes the row clean.
TEST(CommandCleaner, TheFirstListedNameIsTheOneRun) {
    const FixedToolCatalog catalog({{"conda", fake_executable("first")}, {"conda.exe", fake_executable("second")}},
                                   true);
    std::filesystem::path started;
    const CondaCacheCleaner recording([&](const platform::ControlledCommand& command) {
        started = command.executable.path;
        return tool_exits(R"({"success":true})");
    });
    EXPECT_EQ(recording.scan_row(catalog, util::never_cancelled()).status, RuleScanStatus::clean);
    EXPECT_EQ(started, std::filesystem::path("/fake/bin/first"));
}

// An empty catalog makes apply fail before anything runs, in dry-run and real mode alike. The
// result counts one failed item, and its byte and item counts are all zero.
TEST(CommandCleaner, MissingToolAtApplyIsRequiredToolUnavailable) {
    for (const bool dry_run : {false, true}) {
        ScriptedRunner script;
        const CondaCacheCleaner cleaner(script.runner());
        // Vouched-for or not, the flags are not consulted at apply.
        const FixedToolCatalog catalog({}, false);
        const auto result = cleaner.apply(catalog, dry_run, util::never_cancelled());
        EXPECT_EQ(result.rule_id, "special.conda-cache");
        EXPECT_EQ(result.action_kind, CleanupActionKind::command);
        EXPECT_EQ(result.status, CleanupActionStatus::failed);
        EXPECT_EQ(result.reason_code, CleanupReasonCode::requiredToolUnavailable);
        EXPECT_EQ(result.failed_item_count, 1u);
        EXPECT_EQ(result.bytes_expected + result.released_bytes + result.affected_item_count, 0u);
        EXPECT_TRUE(script.command_ids.empty());
    }
}

// A default-built preview is unmeasured, which gives the fallback row: limited, available,
// unselectable and zero-sized. The JSON check fixes every field name and value, with keys in
// nlohmann's default sorted order.
TEST(CommandCleaner, DescriptorRowOfAnUnmeasuredPreviewIsTheFallbackRow) {
    const DockerBuildCacheCleaner cleaner;
    const auto row = cleaner.descriptor_row(CommandCleanerPreview{});
    EXPECT_EQ(row.rule_id, "special.docker-build-cache");
    EXPECT_EQ(row.status, RuleScanStatus::limited);
    EXPECT_TRUE(row.available);
    EXPECT_FALSE(row.selectable);
    EXPECT_EQ(row.bytes, 0u);
    EXPECT_EQ(row.scan_elapsed_ms, 0u);
    const auto json = serialize_rule_scan_result(row);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->dump(),
              R"({"available":true,"bytes":0,"category":"container","defaultSelected":false,"fileCount":0,)"
              R"("group":"container","recommendedSelected":false,"requiresAppClose":false,"risk":"recoverable",)"
              R"("ruleId":"special.docker-build-cache","runningProcesses":[],"scanElapsedMs":0,"selectable":false,)"
              R"("sourceCount":0,"sources":[],"sourcesTruncated":false,"status":"limited"})");
}

TEST(CommandCleaner, MeasuredPreviewCarriesItsElapsedTime) {
    const CondaCacheCleaner cleaner;
    // The aggregate fields are, in order: bytes 10, item count 2, elapsed ms 33 and measured
    // availability. They become the row's bytes, file_count and scan_elapsed_ms, and a measured
    // preview with content is found and selectable.
    const auto row = cleaner.descriptor_row(CommandCleanerPreview{10, 2, 33, CommandCleanerAvailability::measured});
    EXPECT_EQ(row.status, RuleScanStatus::found);
    EXPECT_TRUE(row.selectable);
    EXPECT_EQ(row.bytes, 10u);
    EXPECT_EQ(row.file_count, 2u);
    EXPECT_EQ(row.scan_elapsed_ms, 33u);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
