#pragma once

// "special.docker-build-cache": the build cache of the local Docker engine, measured from the
// engine's disk-usage report and pruned by the engine. Every command names the context "default".

#include "core/cleanup/cleaners/command_cleaner.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::string_view kDockerBuildCacheRuleId = "special.docker-build-cache";
inline constexpr const char* kDockerBuildCacheLogTarget = "sorrelbay_core::cleanup::cleaners::docker_build_cache";

class DockerBuildCacheCleaner final : public CommandCleaner {
public:
    explicit DockerBuildCacheCleaner(CommandRunner runner = real_command_runner()) : runner_(std::move(runner)) {}

    std::string_view rule_id() const override { return kDockerBuildCacheRuleId; }
    std::string_view policy_version() const override { return "docker-build-cache-v2-local-default-context"; }
    RuleCategory rule_category() const override { return RuleCategory::container; }
    std::span<const std::string_view> executable_names() const override;
    CommandCleanerPreview preview(const PinnedExecutable& executable,
                                  const util::CancellationCheck& cancellation) const override;
    CleanupActionResult execute(const PinnedExecutable& executable, bool dry_run,
                                const util::CancellationCheck& cancellation) const override;

private:
    Result<CommandCleanerCounts, CommandCleanerError> read_disk_usage(
        const PinnedExecutable& executable, const util::CancellationCheck& cancellation) const;
    CommandRunner runner_;
};

}  // namespace sorrelbay::core::cleanup
