#pragma once

// The core's way to the platform's directory walks and process snapshot: stateless forwarders
// that run on the caller's thread. The walks pass their own error types through, so a caller can
// tell a cancellation from a failure.

#include <filesystem>

#include "platform/directory_aggregate.hpp"
#include "platform/process_snapshot.hpp"
#include "platform/project_markers.hpp"

namespace sorrelbay::platform {

Result<ProcessSnapshot, PlatformError> platform_process_snapshot(const util::CancellationCheck* cancellation);

DirectoryAggregateResult platform_aggregate_cleanup_directory(const std::filesystem::path& root,
                                                              const util::CancellationCheck& cancellation,
                                                              const DirectoryAggregateProgress& progress);

DirectoryAggregateResult platform_aggregate_project_artifact_directory(
    const std::filesystem::path& root, const util::CancellationCheck& cancellation,
    const DirectoryAggregateProgress& progress, const DirectoryAggregateNamePredicate& name_predicate);

ProjectMarkerResult platform_find_project_markers(const ProjectMarkerSearch& search);

}  // namespace sorrelbay::platform
