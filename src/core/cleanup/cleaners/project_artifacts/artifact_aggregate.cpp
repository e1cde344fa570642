/*
 * Measures one artifact directory so the caller can decide whether it may be deleted. The
 * platform's aggregation is asked first. When it reports failure or unavailability, the directory
 * is walked through the discovery file system instead. Both paths fill the same
 * ArtifactDirectoryAggregate and report progress through an optional per-directory callback and an
 * optional per-batch callback. A cancelled platform aggregation does not fall back to the walk: it
 * returns an empty result with one skipped entry, so the measurement counts as incomplete.
 */
#include "core/cleanup/cleaners/project_artifacts/artifact_aggregate.hpp"

#include <vector>

#include "core/cleanup/cleaners/project_artifacts/discovery_context.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_name_lists.hpp"
#include "core/shared/bounded_log_value.hpp"
#include "base/logger.hpp"
#include "base/path_text.hpp"
#include "base/saturating.hpp"
#include "platform/facade_walks.hpp"
#include "platform/linked_files.hpp"

namespace sorrelbay::core::cleanup::cleaners::project_artifacts {

namespace fs = std::filesystem;
using util::saturating_accumulate;

namespace {

// A path still to visit, paired with the facts of the directory it was listed from. Only the root
// has no parent, so the mount crossing test never applies to the root itself.
struct WalkEntry {
    fs::path path;
    std::optional<platform::EntryFacts> parent;
};

}  // namespace

const ArtifactAggregationServices& system_artifact_aggregation_services() {
    // Built once, on the first call, as a function-local static. The lambda forwards its arguments
    // to the platform aggregation unchanged, and the files member is the system discovery file
    // system.
    static const ArtifactAggregationServices services{
        [](const fs::path& directory, const util::CancellationCheck& cancellation,
           const platform::DirectoryAggregateProgress& progress,
           const platform::DirectoryAggregateNamePredicate& predicate) {
            return platform::platform_aggregate_project_artifact_directory(directory, cancellation, progress,
                                                                           predicate);
        },
        system_discovery_file_system(),
    };
    return services;
}

ArtifactDirectoryAggregate aggregate_artifact_directory(const fs::path& directory,
                                                        const util::CancellationCheck& cancellation,
                                                        const ArtifactDirectoryCallback& on_directory,
                                                        const ArtifactBatchCallback& on_batch,
                                                        const ArtifactAggregationServices& services) {
    // An empty cancellation check becomes one that never cancels, so the platform call can invoke
    // it without testing it first.
    const util::CancellationCheck check = cancellation ? cancellation : util::never_cancelled();
    // The two counters the platform reports are ignored. Only the listed directory path is
    // forwarded, and only when a directory callback was given.
    const platform::DirectoryAggregateProgress progress = [&](const fs::path& listed, std::uint64_t, std::uint64_t) {
        if (on_directory) on_directory(listed);
    };
    // Protected names are judged by the same rule the walk uses, and the platform's flagged_name
    // is copied into protected_entry below.
    const platform::DirectoryAggregateNamePredicate predicate = [](std::string_view name) {
        return is_protected_artifact_entry_name(name);
    };
    auto answer = services.platform_aggregate(directory, check, progress, predicate);
    if (answer) {
        ArtifactDirectoryAggregate aggregate;
        // Keeps the greatest newest time across the platform's entries and ignores entries without
        // one. For example, entries with 100, none and 250 give 250.
        for (const auto& entry : answer->entries) {
            if (entry.newest_modified_ms &&
                (!aggregate.latest_modification_ms || *aggregate.latest_modification_ms < *entry.newest_modified_ms)) {
                aggregate.latest_modification_ms = entry.newest_modified_ms;
            }
        }
        aggregate.protected_entry = answer->flagged_name;
        aggregate.bytes = answer->total_bytes;
        aggregate.file_count = answer->total_files;
        aggregate.skipped_count = answer->skipped_entry_count;
        // The platform path reports everything as a single batch, named by the directory rather
        // than by a file. An empty directory, with 0 files and 0 bytes, produces no batch call.
        if (on_batch && (aggregate.file_count != 0 || aggregate.bytes != 0)) {
            on_batch(directory, aggregate.file_count, aggregate.bytes);
        }
        SORRELBAY_LOG(log::Level::Debug, kProjectArtifactsLogTarget,
                      log::Event("project_artifact_directory_aggregate_finished")
                          .raw("strategy", bounded_log_value_of_str(answer->strategy))
                          .field("file_count", aggregate.file_count)
                          .field("bytes", aggregate.bytes)
                          .field("skipped_count", aggregate.skipped_count)
                          .text());
        return aggregate;
    }
    switch (answer.error().kind) {
        // The empty aggregate with skipped_count 1 marks the measurement incomplete instead of
        // measuring again by walk.
        case platform::DirectoryAggregateError::Kind::Cancelled: {
            ArtifactDirectoryAggregate cancelled;
            cancelled.skipped_count = 1;
            return cancelled;
        }
        // A failure is logged and then falls through to the walk. Unavailable reaches the walk
        // without a log.
        case platform::DirectoryAggregateError::Kind::Failed:
            SORRELBAY_LOG(log::Level::Warn, kProjectArtifactsLogTarget,
                          log::Event("project_artifact_directory_aggregate_fallback")
                              .raw("error", bounded_log_value_of_error(answer.error().message))
                              .text());
            break;
        case platform::DirectoryAggregateError::Kind::Unavailable:
            break;
    }
    // The walk gets the normalized cancellation check and the services' own file system.
    return aggregate_artifact_directory_by_walk(directory, check, on_directory, on_batch, services.files);
}

// Walks depth-first on an explicit stack, so a deep tree does not deepen the call stack. Children
// come off the stack in reverse listing order.
ArtifactDirectoryAggregate aggregate_artifact_directory_by_walk(const fs::path& directory,
                                                                const util::CancellationCheck& cancellation,
                                                                const ArtifactDirectoryCallback& on_directory,
                                                                const ArtifactBatchCallback& on_batch,
                                                                const DiscoveryFileSystem& files) {
    ArtifactDirectoryAggregate aggregate;
    // Files and bytes since the last batch call, and the last file counted, which names the batch.
    std::uint64_t batch_files = 0;
    std::uint64_t batch_bytes = 0;
    fs::path last_file;
    std::vector<WalkEntry> stack;
    stack.push_back({directory, std::nullopt});
    // A file with several hard links counts once, and only with every link inside the directory.
    platform::LinkedFileTable<std::monostate> linked;

    while (!stack.empty()) {
        WalkEntry entry = std::move(stack.back());
        stack.pop_back();
        // Cancellation is checked before each entry. It adds one skipped count and stops. Entries
        // still on the stack are neither counted nor skipped, and the partial totals are still
        // returned after the last batch is flushed.
        if (cancellation && cancellation()) {
            saturating_accumulate(aggregate.skipped_count, 1);
            break;
        }
        // An entry whose facts cannot be read, for example one that vanished during the walk, is
        // counted as skipped.
        auto facts = files.entry_facts(entry.path);
        if (!facts || facts->type == platform::EntryType::Special) {
            // Sockets, FIFOs and devices are neither entered nor counted: the measurement stays
            // incomplete, so the directory is kept.
            saturating_accumulate(aggregate.skipped_count, 1);
            continue;
        }
        // A directory on another mount than its parent is not entered. It falls through and is
        // counted as one file by its own size.
        const bool enter = platform::is_plain_directory(*facts) && !(entry.parent && crosses_mount(*facts, *entry.parent));
        if (enter) {
            // The directory is reported before listing, so it is reported even when the listing
            // then fails.
            if (on_directory) on_directory(entry.path);
            auto listing = files.list_directory(entry.path);
            // An unreadable directory adds one skipped count, and none of its contents are
            // measured.
            if (!listing) {
                saturating_accumulate(aggregate.skipped_count, 1);
                continue;
            }
            for (const auto& name : listing->names) {
                // The lossy text serves only the name checks. The child path is built from the
                // original name.
                const std::string text = util::path_text_lossy(name);
                // Deletion staging entries are neither visited, counted nor skipped.
                if (is_deletion_staging_name(text)) continue;
                // Only the first protected name in walk order is kept, as a bare name, not as a
                // path. The protected entry is still pushed and measured.
                if (!aggregate.protected_entry && is_protected_artifact_entry_name(text)) {
                    aggregate.protected_entry = text;
                }
                // Each child carries this directory's facts as its parent for the mount test.
                stack.push_back({entry.path / name, *facts});
            }
            // A listing that met an entry error still pushes the names it got, and adds one
            // skipped count for this directory.
            if (listing->entry_error) saturating_accumulate(aggregate.skipped_count, 1);
            continue;
        }
        // A file, or a link, placeholder or mount point counted by its own size.
        const std::uint32_t links = platform::is_plain_file(*facts) ? platform::measured_link_count(*facts) : 1;
        // A plain file passes its link count so the table can tell whether every link lies inside
        // the directory. Any other entry passes 1. The file count rises even when the bytes to
        // count come back as 0.
        const std::uint64_t bytes = linked.bytes_to_count(facts->identity, facts->size, links);
        saturating_accumulate(aggregate.bytes, bytes);
        saturating_accumulate(aggregate.file_count, 1);
        if (facts->modified_unix_ms &&
            (!aggregate.latest_modification_ms || *aggregate.latest_modification_ms < *facts->modified_unix_ms)) {
            aggregate.latest_modification_ms = facts->modified_unix_ms;
        }
        saturating_accumulate(batch_files, 1);
        saturating_accumulate(batch_bytes, bytes);
        last_file = entry.path;
        // Batches hold kArtifactBatchFileCount files. With 300 files the callback fires after 128
        // and after 256 files, and the remaining 44 are flushed after the loop.
        if (batch_files >= kArtifactBatchFileCount) {
            if (on_batch) on_batch(last_file, batch_files, batch_bytes);
            batch_files = 0;
            batch_bytes = 0;
        }
    }
    // Flushes the partial batch, also after a cancellation.
    if (batch_files != 0 && on_batch) on_batch(last_file, batch_files, batch_bytes);
    return aggregate;
}

}  // namespace sorrelbay::core::cleanup::cleaners::project_artifacts
