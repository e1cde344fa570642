#pragma once

// Measuring one artifact directory before it is offered or deleted: bytes, files, the newest
// modification, entries that could not be read, and the first entry that must never go with a
// build output. The platform's aggregation is asked first; a walk of our own stands in when the
// platform cannot serve.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "base/cancellation.hpp"
#include "platform/directory_aggregate.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

inline constexpr std::uint64_t kArtifactBatchFileCount = 128;

struct ArtifactDirectoryAggregate {
    // The newest last write of the counted files, Unix milliseconds.
    std::optional<std::uint64_t> latest_modification_ms;
    // The name of the first protected entry met inside the directory.
    std::optional<std::string> protected_entry;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    // Entries that could not be read, plus one when the measurement was cancelled. Not 0 means
    // incomplete: such a directory is never deleted.
    std::uint64_t skipped_count = 0;
};

using ArtifactDirectoryCallback = std::function<void(const std::filesystem::path& directory)>;
// The last counted file of the batch, the batch's file count and bytes.
using ArtifactBatchCallback =
    std::function<void(const std::filesystem::path& file, std::uint64_t file_count, std::uint64_t bytes)>;

using PlatformArtifactAggregation = std::function<platform::DirectoryAggregateResult(
    const std::filesystem::path& directory, const util::CancellationCheck& cancellation,
    const platform::DirectoryAggregateProgress& progress, const platform::DirectoryAggregateNamePredicate& predicate)>;

struct ArtifactAggregationServices {
    PlatformArtifactAggregation platform_aggregate;
    DiscoveryFileSystem files;
};

const ArtifactAggregationServices& system_artifact_aggregation_services();

// Never fails: read errors raise the skipped count.
ArtifactDirectoryAggregate aggregate_artifact_directory(
    const std::filesystem::path& directory, const util::CancellationCheck& cancellation,
    const ArtifactDirectoryCallback& on_directory, const ArtifactBatchCallback& on_batch,
    const ArtifactAggregationServices& services = system_artifact_aggregation_services());

// The walk of our own: an explicit stack; links, placeholders and mount points are counted by
// their own size and never followed.
ArtifactDirectoryAggregate aggregate_artifact_directory_by_walk(const std::filesystem::path& directory,
                                                                const util::CancellationCheck& cancellation,
                                                                const ArtifactDirectoryCallback& on_directory,
                                                                const ArtifactBatchCallback& on_batch,
                                                                const DiscoveryFileSystem& files);

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
