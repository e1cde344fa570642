#pragma once

// Deletion of what a rule's content walk finds under one validated rule root. Nothing is trusted
// twice: every entry is examined again just before it is touched (exclusions, the process guard,
// the parent directory's identity, links and placeholders, the rule's matcher and ownership, an
// unchanged file), every directory again before it is listed and before it is removed. The walk
// keeps an explicit stack of directories, so depth never grows the call stack.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/filesystem/permanent_delete.hpp"
#include "core/util/cancellation.hpp"
#include "core/util/result.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::string_view kRuleExecutionLogTarget = "sorrelbay_core::cleanup::rule_execution";

// Item failures of one rule logged before the suppression line.
inline constexpr std::uint64_t kLoggedItemFailureLimit = 20;

// The saturating tallies of one rule execution.
struct RuleItemCounters {
    std::uint64_t matched_bytes = 0;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
    std::uint64_t failed_item_count = 0;
    std::uint64_t removed_empty_directory_count = 0;
    std::uint64_t logged_failure_count = 0;
    // Sockets, FIFOs and devices the rule selected: never deleted, never counted as failures.
    std::uint64_t skipped_item_count = 0;
};

// The rule's entry matcher: the rule root, the entry's path, its metadata read without following
// links.
using EntryMatcher = std::function<bool(const std::filesystem::path& root, const std::filesystem::path& entry,
                                        const platform::DeletionFacts& facts)>;
// Whether the scan plan makes this rule the owner of the entry.
using EntryOwnership = std::function<bool(const std::filesystem::path& entry, const platform::DeletionFacts& facts)>;
// Whether an empty directory (with the identity it was opened with) may be removed by the rule.
using EmptyDirectoryRemovable =
    std::function<bool(const std::filesystem::path& directory, const platform::EntryIdentity& identity)>;
using ItemProgressCallback = std::function<void(const std::filesystem::path& item, const RuleItemCounters& counters)>;

struct RuleWalkContext {
    std::filesystem::path rule_root;  // resolved, link free
    EntryMatcher matcher;
    EntryOwnership entry_owned_by_rule;
    // The process guard: true once the rule must stop. Also handed to the deletion workers.
    util::CancellationCheck process_guard_stop;
    bool whole_directory = false;
    EmptyDirectoryRemovable empty_directory_removable;
    ItemProgressCallback item_progress;
    // The cleanup exclusions: roots, then derived roots.
    std::vector<std::filesystem::path> excluded_roots;
    std::vector<std::filesystem::path> excluded_derived_roots;
    platform::DeletionFileSystem* file_system = nullptr;  // the system's when none
};

// Deletes one entry listed from `parent_directory` (its canonical path; for a top-level entry the
// resolved rule root) and, for a directory, what the rule may delete below it. True when the
// entry is gone afterwards.
bool delete_entry_guarded(const std::filesystem::path& entry, const std::filesystem::path& parent_directory,
                          RuleItemCounters& counters, const RuleWalkContext& context);

// The directory's resolved path, when it is a plain, link-free directory inside the rule root.
Result<std::filesystem::path, std::string> ensure_path_inside_rule_root(const std::filesystem::path& directory,
                                                                        const std::filesystem::path& rule_root);
Result<std::filesystem::path, std::string> ensure_path_inside_rule_root(platform::DeletionFileSystem& fs,
                                                                        const std::filesystem::path& directory,
                                                                        const std::filesystem::path& rule_root);

// True only when the path is link free, a plain directory, and canonically the expected path.
bool revalidate_directory_path(const std::filesystem::path& path, const std::filesystem::path& expected);
bool revalidate_directory_path(platform::DeletionFileSystem& fs, const std::filesystem::path& path,
                               const std::filesystem::path& expected);

// Logs the first 20 failures of a rule, then one suppression line; never changes failed_item_count.
void log_item_failure(const std::filesystem::path& path, std::string_view step, std::string_view error,
                      RuleItemCounters& counters);

// Accounts for a directory whose deletion failed part-way: what was released, and what is left
// when the remainder was moved back.
void measure_partial_remainder(const std::filesystem::path& directory, const filesystem::PermanentDeleteError& error,
                               const util::CancellationCheck& process_guard_stop, RuleItemCounters& counters);

}  // namespace sorrelbay::core::cleanup
