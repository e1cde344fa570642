#pragma once

// Read-only measurement of what a rule would take below a path: bytes and files, and how many
// entries could not be seen into. Links, mount points and cloud placeholders are never followed
// (each counts as skipped), nor are sockets, FIFOs and devices (skipped too); deletion staging
// directories are passed over without a count. The walk holds an explicit stack of directory
// handles and names, so depth grows neither the call stack nor memory per level; a path is built
// only for a predicate that is given.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <variant>

#include "core/cleanup/requests/walked_entry.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/linked_files.hpp"

namespace sorrelbay::core::cleanup {

struct DirectoryTreeMeasure {
    // A file with several hard links counts here once every link of it was met: a link outside
    // the measured trees keeps its data on the disk.
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    std::uint64_t skipped_count = 0;
    // The files met at some of several links so far.
    platform::LinkedFileTable<std::monostate> linked{};

    // Adds the measure of another tree of the same total (another root of one rule).
    void add(DirectoryTreeMeasure&& other);
    friend bool operator==(const DirectoryTreeMeasure& a, const DirectoryTreeMeasure& b) noexcept {
        return a.bytes == b.bytes && a.file_count == b.file_count && a.skipped_count == b.skipped_count;
    }
};

// The rule's entry matcher over a file below the walk's root, with its metadata (read without
// following links).
using MeasureMatcher = std::function<bool(const WalkedEntry& entry, const platform::EntryFacts& facts)>;
using MeasureAccept = std::function<bool(const WalkedEntry& entry, const platform::EntryFacts& facts)>;
// Sees every path before anything is read; true leaves it out, uncounted.
using MeasureSkip = std::function<bool(const std::filesystem::path& path)>;

// Never fails: what cannot be read is reported through skipped_count, or (an entry whose own
// metadata cannot be read) left out. An empty matcher counts every file the predicates accept.
DirectoryTreeMeasure measure_matching_directory_tree(const std::filesystem::path& root,
                                                     const std::filesystem::path& path, const MeasureMatcher& matcher,
                                                     const MeasureAccept& accept, const MeasureSkip& skip);
DirectoryTreeMeasure measure_matching_directory_tree(platform::DeletionFileSystem& fs,
                                                     const std::filesystem::path& root,
                                                     const std::filesystem::path& path, const MeasureMatcher& matcher,
                                                     const MeasureAccept& accept, const MeasureSkip& skip);

}  // namespace sorrelbay::core::cleanup
