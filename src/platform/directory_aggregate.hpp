#pragma once

// Measuring one directory tree in a single pass: bytes and files of the root's own files and of
// each direct subdirectory, without following links, entering reparse points or mount points, or
// touching cloud placeholders.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/entry_facts.hpp"
#include "platform/linked_files.hpp"

namespace sorrelbay::platform {

enum class DirectoryAggregateMode : std::uint8_t { cleanup, project_artifact };

// "cleanup" or "project_artifact", as log lines write it.
std::string_view directory_aggregate_mode_word(DirectoryAggregateMode mode) noexcept;

struct DirectoryAggregateEntry {
    std::optional<std::uint64_t> newest_modified_ms;
    std::filesystem::path path;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
};

struct DirectoryAggregate {
    std::vector<DirectoryAggregateEntry> entries;
    PartlyLinkedFiles partly_linked{};
    std::optional<std::string> flagged_name;
    std::string strategy;
    std::uint64_t total_bytes = 0;
    std::uint64_t total_files = 0;
    std::uint64_t skipped_entry_count = 0;
};

struct DirectoryAggregateError {
    enum class Kind : std::uint8_t {
        Cancelled,
        Failed,
        // The platform has no walk of its own; the caller measures with its fallback walker.
        Unavailable,
    };
    Kind kind = Kind::Failed;
    std::string message;

    static DirectoryAggregateError cancelled() { return {Kind::Cancelled, {}}; }
    static DirectoryAggregateError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
};

using DirectoryAggregateResult = Result<DirectoryAggregate, DirectoryAggregateError>;

// Called with the directory being listed and the files and bytes counted since the previous call.
using DirectoryAggregateProgress =
    std::function<void(const std::filesystem::path& directory, std::uint64_t files, std::uint64_t bytes)>;

// Asked once per entry name (the raw name as UTF-8, invalid sequences replaced) until it first
// answers true.
using DirectoryAggregateNamePredicate = std::function<bool(std::string_view name)>;

// Progress is reported at most once per this many entries, plus once at the end.
inline constexpr std::uint64_t kAggregateProgressEntryInterval = 4096;

DirectoryAggregateResult aggregate_directory(const std::filesystem::path& root, DirectoryAggregateMode mode,
                                             const util::CancellationCheck& cancellation,
                                             const DirectoryAggregateProgress& progress,
                                             const DirectoryAggregateNamePredicate& name_predicate);

// The same walk with a chosen number of threads (1 walks on the caller's thread alone); the
// results, sums and progress totals do not depend on it.
DirectoryAggregateResult aggregate_directory_with_walkers(const std::filesystem::path& root,
                                                          DirectoryAggregateMode mode,
                                                          const util::CancellationCheck& cancellation,
                                                          const DirectoryAggregateProgress& progress,
                                                          const DirectoryAggregateNamePredicate& name_predicate,
                                                          std::size_t walkers);

// Appends every entry with a non-zero file count, in order; the others are dropped.
void append_counted_aggregate_entries(std::vector<DirectoryAggregateEntry>& out,
                                      std::vector<DirectoryAggregateEntry>&& entries);

// Builds the result's entries and totals from the root entry and the subdirectory entries.
void finish_directory_aggregate(DirectoryAggregate& aggregate, DirectoryAggregateEntry&& root_entry,
                                std::vector<DirectoryAggregateEntry>&& subdirectory_entries);

}  // namespace sorrelbay::platform
