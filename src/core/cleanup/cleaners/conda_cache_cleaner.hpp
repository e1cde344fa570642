#pragma once

// "special.conda-cache": what Conda itself considers safe to remove from its package caches (the
// index cache, package tarballs, log files), removed by Conda's own clean command.

#include "core/cleanup/cleaners/command_cleaner.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::string_view kCondaCacheRuleId = "special.conda-cache";
inline constexpr const char* kCondaCacheLogTarget = "sorrelbay_core::cleanup::cleaners::conda_cache";

class CondaCacheCleaner final : public CommandCleaner {
public:
    explicit CondaCacheCleaner(CommandRunner runner = real_command_runner()) : runner_(std::move(runner)) {}

    std::string_view rule_id() const override { return kCondaCacheRuleId; }
    std::string_view policy_version() const override { return "conda-cache-v1-safe-metadata-tarballs-logs"; }
    RuleCategory rule_category() const override { return RuleCategory::development; }
    std::span<const std::string_view> executable_names() const override;
    CommandCleanerPreview preview(const PinnedExecutable& executable,
                                  const util::CancellationCheck& cancellation) const override;
    CleanupActionResult execute(const PinnedExecutable& executable, bool dry_run,
                                const util::CancellationCheck& cancellation) const override;

private:
    Result<CommandCleanerCounts, CommandCleanerError> read_dry_run(const PinnedExecutable& executable,
                                                                   const util::CancellationCheck& cancellation) const;
    CommandRunner runner_;
};

}  // namespace sorrelbay::core::cleanup
