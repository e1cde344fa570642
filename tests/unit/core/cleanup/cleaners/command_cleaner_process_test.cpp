// The command cleaners against a real child process: a scripted stand-in copied as conda and
// docker onto a PATH of the test's own, started through the real runner. Never the real tools.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/cleanup/cleaners/conda_cache_cleaner.hpp"
#include "core/cleanup/cleaners/docker_build_cache_cleaner.hpp"
#include "platform/facade_applications.hpp"
#include "support/fake_tools.hpp"
#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::core::cleanup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::FakeTools;

// The catalog a capture builds on this machine: the tools the inventory looks for, found on the
// search path (the stand-ins' own). `complete` says whether it vouches for a tool it did not find.
applications::ApplicationInventory captured_catalog(bool complete = true) {
    auto inventory = platform::capture_search_path_application_inventory(util::never_cancelled());
    // A failed capture fails the test, but the helper still returns an empty catalog so the test
    // can go on to its own checks instead of dereferencing an empty result.
    EXPECT_TRUE(inventory.has_value());
    if (!inventory) return applications::empty_application_catalog();
    // The same completeness flag is set on the inventory and also passed to
    // build_application_catalog, so the two always agree.
    inventory->tools_complete = complete;
    return applications::build_application_catalog(std::move(*inventory), complete);
}

// One log file and one 100-byte tarball: a scan of this report gives 100 bytes and 2 files.
const std::string kFull =
    R"({"success":true,"logfiles":["/l/x.log"],"tarballs":{"pkg_sizes":{"/p":{"a.conda":100}},"total_size":100}})";

// Replies are keyed "0" to "3" by call order. Call 0 answers scan_row's dry run. Call 1 answers
// apply's own preflight dry run, because apply does not reuse the scan. Call 2 answers the clean
// with --yes. Call 3 answers the verifying dry run. Reply 3 is padded with whitespace and a
// newline and still reads as nothing left, so all 100 bytes and both items count as released.
TEST(CommandCleanerProcess, CondaScanAndApplyThroughTheRealRunner) {
    FakeTools tools;
    tools.install("conda");
    tools.reply("conda", "0", kFull);
    tools.reply("conda", "1", kFull);
    tools.reply("conda", "2", R"({"success":true,"removed":1})");
    tools.reply("conda", "3", "  {\"success\":true}\n");
    const auto catalog = captured_catalog();
    const CondaCacheCleaner cleaner;

    const auto row = cleaner.scan_row(catalog, util::never_cancelled());
    EXPECT_EQ(row.status, RuleScanStatus::found);
    EXPECT_EQ(row.bytes, 100u);
    EXPECT_EQ(row.file_count, 2u);

    const auto result = cleaner.apply(catalog, false, util::never_cancelled());
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.released_bytes, 100u);
    EXPECT_EQ(result.affected_item_count, 2u);
    EXPECT_EQ(tools.argv_lines("conda"),
              (std::vector<std::string>{"clean --index-cache --tarballs --logfiles --dry-run --json",
                                        "clean --index-cache --tarballs --logfiles --dry-run --json",
                                        "clean --index-cache --tarballs --logfiles --yes --json",
                                        "clean --index-cache --tarballs --logfiles --dry-run --json"}));
}

// The "default" reply answers every call. Because the preflight finds nothing, apply completes
// with no reason code, and the argv record shows the clean was never started.
TEST(CommandCleanerProcess, NothingToCleanNeverRunsTheClean) {
    FakeTools tools;
    tools.install("conda");
    tools.reply("conda", "default", R"({"success":true})");
    const auto result = CondaCacheCleaner().apply(captured_catalog(), false, util::never_cancelled());
    EXPECT_EQ(result.status, CleanupActionStatus::completed);
    EXPECT_EQ(result.reason_code, std::nullopt);
    EXPECT_EQ(tools.argv_lines("conda").size(), 1u);
}

TEST(CommandCleanerProcess, MissingToolRunsNothing) {
    FakeTools tools;
    const auto row = DockerBuildCacheCleaner().scan_row(captured_catalog(), util::never_cancelled());
    EXPECT_EQ(row.status, RuleScanStatus::notApplicable);
    EXPECT_FALSE(row.available);
    const auto result = DockerBuildCacheCleaner().apply(captured_catalog(false), false, util::never_cancelled());
    EXPECT_EQ(result.reason_code, CleanupReasonCode::requiredToolUnavailable);
}

// The 0.fill file pads the first reply so the report runs past the real runner's output cap. The
// runner reports OutputLimitExceeded, the cleaner maps it to CommandUnavailable, and the row
// becomes limited, unselectable and zero-byte, with exactly one warning logged.
TEST(CommandCleanerProcess, OversizedReportIsStoppedAndGivesALimitedRow) {
    sorrelbay::test::LogCapture logs("warn");
    FakeTools tools;
    tools.install("docker");
    tools.reply("docker", "0", R"({"BuildCache":[]})");
    test::write_file(tools.script("docker") / "0.fill", std::to_string(5 * 1024 * 1024));
    const auto row = DockerBuildCacheCleaner().scan_row(captured_catalog(), util::never_cancelled());
    EXPECT_EQ(row.status, RuleScanStatus::limited);
    EXPECT_TRUE(row.available);
    EXPECT_FALSE(row.selectable);
    EXPECT_EQ(row.bytes, 0u);
    EXPECT_EQ(logs.matching({"docker_build_cache_cleaner_failed stage=preview reason=CommandUnavailable"}).size(), 1u);
}

// The size "1.5kB" is read as 1500 bytes. The prune then exits with 125 and empty output, so apply
// fails with executionFailed. It keeps the preview's expected bytes and counts one failed item.
// Both argv lines carry --context default.
TEST(CommandCleanerProcess, DockerPruneFailureAndArguments) {
    sorrelbay::test::LogCapture logs("warn");
    FakeTools tools;
    tools.install("docker");
    tools.reply("docker", "0", R"({"BuildCache":[{"InUse":"false","Shared":"false","Size":"1.5kB"}]})");
    tools.reply("docker", "1", "", 125);
    const auto result = DockerBuildCacheCleaner().apply(captured_catalog(), false, util::never_cancelled());
    EXPECT_EQ(result.status, CleanupActionStatus::failed);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::executionFailed);
    EXPECT_EQ(result.bytes_expected, 1500u);
    EXPECT_EQ(result.failed_item_count, 1u);
    EXPECT_EQ(tools.argv_lines("docker"),
              (std::vector<std::string>{"--context default system df --verbose --format json",
                                        "--context default builder prune --all --force"}));
    EXPECT_EQ(logs.matching({"docker_build_cache_prune_failed reason=nonZeroExit stderr_bytes=0"}).size(), 1u);
}

TEST(CommandCleanerProcess, CancellationStopsTheCleanAndIsAnExecutionFailure) {
    sorrelbay::test::LogCapture logs("warn");
    FakeTools tools;
    tools.install("conda");
    tools.reply("conda", "0", kFull);
    tools.reply("conda", "1", R"({"success":true})");
    test::write_file(tools.script("conda") / "1.sleep", "600000");
    auto flag = util::make_cancel_flag();
    // Cancel once the clean has started: the stand-in has counted its second call.
    const fs::path calls = tools.script("conda") / "calls";
    std::thread canceller([flag, calls] {
        const auto deadline = std::chrono::steady_clock::now() + 300s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            if (fs::exists(calls, ec) && test::read_file(calls) == "2") break;
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(100ms);
        flag->store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto result = CondaCacheCleaner().apply(captured_catalog(), false, util::cancellation_from_flag(flag));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500s);  // far below the stand-in's sleep
    EXPECT_EQ(result.status, CleanupActionStatus::failed);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::executionFailed);
    // A cancel during the clean stage is an execution failure with nothing released, and it is
    // logged under stage=clean.
    EXPECT_EQ(result.released_bytes, 0u);
    EXPECT_EQ(logs.matching({"conda_cache_cleaner_failed stage=clean reason=Cancelled"}).size(), 1u);
}

TEST(CommandCleanerProcess, ToolReplacedAfterLookupIsNotStarted) {
    sorrelbay::test::LogCapture logs("warn");
    FakeTools tools;
    const fs::path copy = tools.install("conda");
    tools.reply("conda", "default", kFull);
    const auto catalog = captured_catalog();
    // These are the same two names, in the same order, that CondaCacheCleaner's executable_names
    // returns.
    const std::array<std::string_view, 2> names{"conda", "conda.exe"};
    const auto executable = applications::find_tool_executable(catalog, names);
    ASSERT_TRUE(executable.has_value());
    {
        std::ofstream grow(copy, std::ios::binary | std::ios::app);
        grow << "changed";
    }
    // execute is called directly with the executable pinned before the change, so no fresh lookup
    // can pick up the grown file.
    const auto result = CondaCacheCleaner().execute(*executable, false, util::never_cancelled());
    EXPECT_EQ(result.status, CleanupActionStatus::failed);
    EXPECT_EQ(result.reason_code, CleanupReasonCode::preflightFailed);
    EXPECT_TRUE(tools.argv_lines("conda").empty());
    EXPECT_EQ(logs.matching({"conda_cache_cleaner_failed stage=execute_preflight reason=ExecutableChanged"}).size(),
              1u);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
