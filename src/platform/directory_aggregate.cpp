/*
 * Runs the directory aggregation with the walker count its mode calls for. It then assembles the
 * finished aggregate, keeping only entries that counted at least one file and summing their bytes
 * and file counts with saturating addition.
 */
#include "platform/directory_aggregate.hpp"

#include "platform/aggregate_walkers.hpp"
#include "platform/saturating.hpp"

namespace sorrelbay::platform {

std::string_view directory_aggregate_mode_word(DirectoryAggregateMode mode) noexcept {
    return mode == DirectoryAggregateMode::cleanup ? "cleanup" : "project_artifact";
}

DirectoryAggregateResult aggregate_directory(const std::filesystem::path& root, DirectoryAggregateMode mode,
                                             const util::CancellationCheck& cancellation,
                                             const DirectoryAggregateProgress& progress,
                                             const DirectoryAggregateNamePredicate& name_predicate) {
    return aggregate_directory_with_walkers(root, mode, cancellation, progress, name_predicate,
                                            aggregate_walk::walker_count(mode));
}

void append_counted_aggregate_entries(std::vector<DirectoryAggregateEntry>& out,
                                      std::vector<DirectoryAggregateEntry>&& entries) {
    // An entry with no files is dropped even if it carries bytes. The source vector is cleared
    // afterwards because the entries it kept were moved from.
    for (auto& entry : entries) {
        if (entry.file_count != 0) out.push_back(std::move(entry));
    }
    entries.clear();
}

void finish_directory_aggregate(DirectoryAggregate& aggregate, DirectoryAggregateEntry&& root_entry,
                                std::vector<DirectoryAggregateEntry>&& subdirectory_entries) {
    // Any earlier entries and totals are replaced, so when the root entry counted files it always
    // comes first.
    aggregate.entries.clear();
    if (root_entry.file_count != 0) aggregate.entries.push_back(std::move(root_entry));
    append_counted_aggregate_entries(aggregate.entries, std::move(subdirectory_entries));
    aggregate.total_bytes = 0;
    aggregate.total_files = 0;
    for (const auto& entry : aggregate.entries) {
        // Saturating sums stop at the maximum value instead of wrapping, so adding to a total near
        // the limit cannot turn it into a small number.
        aggregate.total_bytes = saturating_add(aggregate.total_bytes, entry.bytes);
        aggregate.total_files = saturating_add(aggregate.total_files, entry.file_count);
    }
}

}  // namespace sorrelbay::platform
