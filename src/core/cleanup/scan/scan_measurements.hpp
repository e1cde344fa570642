#pragma once

// What the scan workers measure: per-rule totals, sources and empty directories, first per root
// task and then merged per rule. Every sum saturates; every difference stops at 0.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/linked_files.hpp"

namespace sorrelbay::core::cleanup {

// At most this many empty directories are kept per rule, in one task and after merging.
inline constexpr std::size_t kEmptyDirectoryLimit = 4096;

struct RuleScanTotals {
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;
    std::uint64_t skipped_count = 0;

    void add(const RuleScanTotals& other) noexcept;
    friend bool operator==(const RuleScanTotals&, const RuleScanTotals&) = default;
};

struct SourceTotals {
    std::optional<std::uint64_t> newest_modified_at_ms;
    std::uint64_t bytes = 0;
    std::uint64_t file_count = 0;

    void add(const SourceTotals& other) noexcept;
    void note_modified(std::optional<std::uint64_t> modified_ms) noexcept;
    friend bool operator==(const SourceTotals&, const SourceTotals&) = default;
};

// Volume serial number and file index, compared before an empty directory is deleted.
struct DirectoryIdentity {
    std::uint64_t volume_serial = 0;
    std::uint64_t file_index = 0;
    friend bool operator==(const DirectoryIdentity&, const DirectoryIdentity&) = default;
};

using SourceMap = std::map<std::filesystem::path, SourceTotals>;
using EmptyDirectoryMap = std::map<std::filesystem::path, DirectoryIdentity>;

// A rule's regular files met at one of several hard links, each owned by its source: the smallest
// source path that met it. Each source path is kept once; a file holds its position.
class LinkedFileMap {
public:
    struct Counted {
        const std::filesystem::path& source;
        std::uint64_t size = 0;
    };
    using Count = std::function<void(const Counted&)>;

    // Meets a file in `source` at `seen` of its `links` links; gives what to count when this
    // completes it.
    std::optional<Counted> meet(const platform::EntryIdentity& identity, std::uint64_t size, std::uint32_t links,
                                const std::filesystem::path& source, std::uint32_t seen);
    // Takes in the files of another part of the rule (another task's, a walk's partly linked
    // files), calling `count` for every file that completes.
    void absorb(LinkedFileMap&& other, const Count& count);
    void absorb(platform::PartlyLinkedFiles&& files, const Count& count);

private:
    using Table = platform::LinkedFileTable<std::uint32_t>;
    // `table`'s owners are positions in `sources`.
    void absorb(Table&& table, const std::vector<const std::filesystem::path*>& sources, const Count& count);
    std::uint32_t position_of(const std::filesystem::path& source);
    bool source_less(std::uint32_t a, std::uint32_t b) const { return a != b && *sources_[a] < *sources_[b]; }

    std::map<std::filesystem::path, std::uint32_t> positions_;
    std::vector<const std::filesystem::path*> sources_;  // the keys of `positions_`, by position
    std::uint32_t last_ = 0;  // the position looked up last: a walk meets a source's files together
    Table files_;
};

// The partial maps of one root task, keyed by rule index.
struct TaskMaps {
    std::map<std::uint64_t, RuleScanTotals> totals;
    std::map<std::uint64_t, SourceMap> sources;
    std::map<std::uint64_t, EmptyDirectoryMap> empty_directories;
    std::map<std::uint64_t, LinkedFileMap> linked_files{};
};

// Adds the bytes of a regular file the rule owns, met at `seen` of its `links` hard links, to the
// rule's totals and its source: a file with one link at once; one with several only when the
// rule's roots hold every link of it, and then once (a link elsewhere keeps its data).
void add_file_bytes(TaskMaps& maps, std::uint64_t rule, const std::filesystem::path& source,
                    const platform::EntryIdentity& identity, std::uint64_t size, std::uint32_t links,
                    std::uint32_t seen = 1);

// Takes the files a walk of one of the rule's roots met at only some of their links.
void add_partly_linked_files(TaskMaps& maps, std::uint64_t rule, platform::PartlyLinkedFiles&& files);

// Takes a task's hard-linked files of one rule into the rule's, adding the bytes of those now met
// at every link.
void merge_linked_files(LinkedFileMap& into, LinkedFileMap&& from, RuleScanTotals& totals, SourceMap& sources);

struct TaskMeasurement {
    std::size_t task_index = 0;
    std::uint64_t elapsed_ms = 0;
    TaskMaps maps;
};

// One element per compiled rule of the plan, in plan rule order.
struct ScanMeasurements {
    std::vector<RuleScanTotals> totals;
    std::vector<std::uint64_t> elapsed_ms;
    std::vector<SourceMap> sources;
    std::vector<EmptyDirectoryMap> empty_directories;

    static ScanMeasurements zeroed(std::size_t rule_count);
};

// Adds each source into the map: a new path as it comes, an existing one summed.
void merge_source_map(SourceMap& into, const SourceMap& from);

// A path already present keeps its first identity; a new one is taken while the map holds fewer
// than the limit, else it is dropped and counted in `skipped_count`.
void merge_empty_directory_map(EmptyDirectoryMap& into, const EmptyDirectoryMap& from, RuleScanTotals& totals);

}  // namespace sorrelbay::core::cleanup
