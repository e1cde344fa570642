#pragma once

// "special.docker-build-cache": the build cache of the local Docker engine, measured from the
// engine's disk-usage report and pruned by the engine. Every command names the context "default".

#include "core/cleanup/cleaners/command_cleaner.hpp"

namespace sorrelbay::core::cleanup {

class DockerBuildCacheCleaner final : public ReportCommandCleaner {
public:
    explicit DockerBuildCacheCleaner(CommandRunner runner = real_command_runner());

    CleanupActionResult execute(const PinnedExecutable& executable, bool dry_run,
                                const util::CancellationCheck& cancellation) const override;
};

}  // namespace sorrelbay::core::cleanup
