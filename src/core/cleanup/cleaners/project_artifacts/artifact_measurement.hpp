#pragma once

// Measuring the accepted build-output directories of a plan on up to four workers: each directory
// is measured once, then inspected for authored content (repository metadata, keypairs, files Git
// tracks). A directory the inspection cannot clear counts one more skipped entry, so it is shown
// but never deleted.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/cleanup/cleaners/project_artifacts/artifact_aggregate.hpp"
#include "core/cleanup/cleaners/project_artifacts/artifact_drafts.hpp"
#include "core/cleanup/cleaners/project_artifacts/artifact_protection.hpp"
#include "base/cancellation.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

struct ArtifactMeasurementServices {
    ArtifactAggregationServices aggregation;
    ArtifactProtectionServices protection;
    // The processor parallelism; 0 when the system cannot tell.
    std::function<unsigned()> parallelism;
};

struct ArtifactMeasurementInput {
    util::CancellationCheck cancellation;
    ArtifactDirectoryCallback on_directory;
    ArtifactBatchCallback on_batch;
};

// One directory measured and inspected: the aggregate, with one more skipped entry (and a warning)
// when the inspection found something or could not finish.
ArtifactDirectoryAggregate measure_and_inspect_artifact(const std::filesystem::path& artifact,
                                                        const ArtifactMeasurementInput& input,
                                                        const ArtifactMeasurementServices& services);

// One slot per draft, in draft order; a draft no worker reached (cancelled) has none.
std::vector<std::optional<ArtifactDirectoryAggregate>> measure_artifact_drafts(
    const std::vector<ArtifactDraft>& drafts, const ArtifactMeasurementInput& input,
    const ArtifactMeasurementServices& services);

// The smallest of 4, the number of drafts and the parallelism (2 when unknown).
std::size_t artifact_measurement_worker_count(std::size_t draft_count, unsigned parallelism) noexcept;

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
