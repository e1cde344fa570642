#include "core/cleanup/cleaners/docker_build_cache_cleaner.hpp"

#include <array>
#include <chrono>

#include "core/cleanup/cleaners/docker_disk_usage.hpp"
#include "base/logger.hpp"

namespace sorrelbay::core::cleanup {

namespace {

constexpr std::array<std::string_view, 2> kExecutableNames{"docker", "docker.exe"};

void log_stage_failure(std::string_view stage, CommandCleanerError error) {
    SORRELBAY_LOG(log::Level::Warn, kDockerBuildCacheLogTarget,
                  log::Event("docker_build_cache_cleaner_failed")
                      .raw("stage", stage)
                      .raw("reason", command_cleaner_error_name(error))
                      .text());
}

}  // namespace

std::span<const std::string_view> DockerBuildCacheCleaner::executable_names() const { return kExecutableNames; }

Result<CommandCleanerCounts, CommandCleanerError> DockerBuildCacheCleaner::read_disk_usage(
    const PinnedExecutable& executable, const util::CancellationCheck& cancellation) const {
    auto output = run_cleaner_command(runner_, "docker.system-df", executable, cancellation);
    if (!output) return Unexpected(output.error());
    return read_docker_disk_usage_report(output->stdout_data);
}

CommandCleanerPreview DockerBuildCacheCleaner::preview(const PinnedExecutable& executable,
                                                       const util::CancellationCheck& cancellation) const {
    return preview_from_tool_counts([&] { return read_disk_usage(executable, cancellation); },
                                    [](CommandCleanerError error) { log_stage_failure("preview", error); });
}

CleanupActionResult DockerBuildCacheCleaner::execute(const PinnedExecutable& executable, bool dry_run,
                                                     const util::CancellationCheck& cancellation) const {
    auto before = read_disk_usage(executable, cancellation);
    if (!before) {
        log_stage_failure("execute_preflight", before.error());
        return command_preflight_failed_result(rule_id());
    }
    if (dry_run) return command_previewed_result(rule_id(), before->bytes);
    if (before->bytes == 0) return command_nothing_to_clean_result(rule_id());

    // The prune's output is never parsed, so its exit code is looked at here rather than through
    // run_cleaner_command: a non-zero exit has an event of its own.
    auto command = platform::build_known_controlled_command("docker.builder-prune", executable, {},
                                                            cancellation ? cancellation : util::never_cancelled());
    Result<platform::ControlledCommandOutput, platform::ControlledCommandError> pruned =
        Unexpected(platform::ControlledCommandError::SpawnFailed);
    if (command) pruned = runner_(*command);
    if (!pruned) {
        log_stage_failure("prune", map_controlled_command_error(pruned.error()));
        return command_execution_failed_result(rule_id(), before->bytes);
    }
    if (pruned->exit_code != 0) {
        SORRELBAY_LOG(log::Level::Warn, kDockerBuildCacheLogTarget,
                      log::Event("docker_build_cache_prune_failed")
                          .raw("reason", "nonZeroExit")
                          .field("stderr_bytes", pruned->stderr_bytes)
                          .field("elapsed_ms", pruned->elapsed_ms)
                          .text());
        return command_execution_failed_result(rule_id(), before->bytes);
    }
    SORRELBAY_LOG(log::Level::Info, kDockerBuildCacheLogTarget,
                  log::Event("docker_build_cache_prune_completed")
                      .field("stdout_bytes", static_cast<std::uint64_t>(pruned->stdout_data.size()))
                      .field("stderr_bytes", pruned->stderr_bytes)
                      .field("elapsed_ms", pruned->elapsed_ms)
                      .text());

    auto after = read_disk_usage(executable, cancellation);
    if (!after) {
        log_stage_failure("execute_verify", after.error());
        return command_verification_failed_result(rule_id(), before->bytes);
    }
    // Completed even when reclaimable cache remains: the engine decides what a prune removes.
    auto result = command_cleaner_result(rule_id(), CleanupActionStatus::completed, std::nullopt);
    result.bytes_expected = before->bytes;
    result.released_bytes = saturating_difference(before->bytes, after->bytes);
    result.affected_item_count = saturating_difference(before->items, after->items);
    return result;
}

}  // namespace sorrelbay::core::cleanup
