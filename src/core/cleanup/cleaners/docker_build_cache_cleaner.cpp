/*
 * Prunes the local Docker engine's build cache and measures it before and after from the engine's
 * disk-usage report. execute reads the report and returns a preview for a dry run. It stops early
 * when nothing is reclaimable. Otherwise it runs the prune command with the same executable and
 * cancellation, then reads the report again and reports the difference as released.
 */
#include "core/cleanup/cleaners/docker_build_cache_cleaner.hpp"

#include <array>

#include "core/cleanup/cleaners/docker_disk_usage.hpp"
#include "base/logger.hpp"

namespace sorrelbay::core::cleanup {

namespace {

constexpr const char* kDockerLogTarget = "sorrelbay_core::cleanup::cleaners::docker_build_cache";
constexpr std::array<std::string_view, 2> kDockerExecutableNames{"docker", "docker.exe"};

// Handed to ReportCommandCleaner; among these values are read_docker_disk_usage_report as the
// report reader and kDockerLogTarget.
constexpr ReportCleanerTraits kDockerTraits{
    "special.docker-build-cache",
    "docker-build-cache-v2-local-default-context",
    RuleCategory::container,
    kDockerExecutableNames,
    "docker.system-df",
    read_docker_disk_usage_report,
    kDockerLogTarget,
    "docker_build_cache_cleaner_failed",
};

}  // namespace

DockerBuildCacheCleaner::DockerBuildCacheCleaner(CommandRunner runner)
    : ReportCommandCleaner(kDockerTraits, std::move(runner)) {}

CleanupActionResult DockerBuildCacheCleaner::execute(const PinnedExecutable& executable, bool dry_run,
                                                     const util::CancellationCheck& cancellation) const {
    auto before = read_report(executable, cancellation);
    if (!before) {
        log_stage_failure("execute_preflight", before.error());
        return command_preflight_failed_result(rule_id());
    }
    if (dry_run) return command_previewed_result(rule_id(), before->bytes);
    // Bytes alone decide here: the report counts only records of size above 0, so no bytes also
    // means no items.
    if (before->bytes == 0) return command_nothing_to_clean_result(rule_id());

    // The prune's output is never parsed, so its exit code is looked at here rather than through
    // run_cleaner_command: a non-zero exit has an event of its own.
    auto command = platform::build_known_controlled_command("docker.builder-prune", executable, {},
                                                            cancellation ? cancellation : util::never_cancelled());
    // Starts as a spawn failure, so a command that could not be built takes the same failure path
    // as one that could not run.
    Result<platform::ControlledCommandOutput, platform::ControlledCommandError> pruned =
        Unexpected(platform::ControlledCommandError::SpawnFailed);
    if (command) pruned = runner()(*command);
    if (!pruned) {
        log_stage_failure("prune", map_controlled_command_error(pruned.error()));
        return command_execution_failed_result(rule_id(), before->bytes);
    }
    // The command ran but failed: no second report is read, and the expected bytes are still
    // passed on in the result.
    if (pruned->exit_code != 0) {
        SORRELBAY_LOG(log::Level::Warn, kDockerLogTarget,
                      log::Event("docker_build_cache_prune_failed")
                          .raw("reason", "nonZeroExit")
                          .field("stderr_bytes", pruned->stderr_bytes)
                          .field("elapsed_ms", pruned->elapsed_ms)
                          .text());
        return command_execution_failed_result(rule_id(), before->bytes);
    }
    SORRELBAY_LOG(log::Level::Info, kDockerLogTarget,
                  log::Event("docker_build_cache_prune_completed")
                      .field("stdout_bytes", static_cast<std::uint64_t>(pruned->stdout_data.size()))
                      .field("stderr_bytes", pruned->stderr_bytes)
                      .field("elapsed_ms", pruned->elapsed_ms)
                      .text());

    auto after = read_report(executable, cancellation);
    if (!after) {
        log_stage_failure("execute_verify", after.error());
        return command_verification_failed_result(rule_id(), before->bytes);
    }
    // Completed even when reclaimable cache remains: the engine decides what a prune removes.
    auto result = command_cleaner_result(rule_id(), CleanupActionStatus::completed, std::nullopt);
    result.bytes_expected = before->bytes;
    // Saturating: a cache that grew between the reports gives 0 released rather than wrapping,
    // e.g. 4000 bytes before and 6000 after.
    result.released_bytes = saturating_difference(before->bytes, after->bytes);
    result.affected_item_count = saturating_difference(before->items, after->items);
    return result;
}

}  // namespace sorrelbay::core::cleanup
