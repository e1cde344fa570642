#pragma once

// "special.conda-cache": what Conda itself considers safe to remove from its package caches (the
// index cache, package tarballs, log files), removed by Conda's own clean command.

#include "core/cleanup/cleaners/command_cleaner.hpp"

namespace sorrelbay::core::cleanup {

class CondaCacheCleaner final : public ReportCommandCleaner {
public:
    explicit CondaCacheCleaner(CommandRunner runner = real_command_runner());

    CleanupActionResult execute(const PinnedExecutable& executable, bool dry_run,
                                const util::CancellationCheck& cancellation) const override;
};

}  // namespace sorrelbay::core::cleanup
