#pragma once

// Deletion of what a rule's content walk finds under one validated rule root. The walk holds the
// directory handles from the root down and opens, checks and deletes every entry relative to its
// parent's handle, so a path is never resolved twice and an entry costs the same few system calls
// at any depth. Nothing is trusted twice: every entry is examined again just before it is touched
// (exclusions, the process guard, links and placeholders, the rule's matcher and ownership, an
// unchanged file), every directory is opened without following a link or crossing a mount and
// must have the identity it was examined with, and it is checked again by identity before it is
// removed. The walk keeps an explicit stack of frames holding names and handles only, so depth
// grows neither the call stack nor memory per level; a path is built only when a rule's test, a
// message or the progress needs one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/requests/walked_entry.hpp"
#include "core/filesystem/permanent_delete.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "base/saturating.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::cleanup {

inline constexpr std::string_view kRuleExecutionLogTarget = "sorrelbay_core::cleanup::rule_execution";

// Item failures of one rule logged before the suppression line.
inline constexpr std::uint64_t kLoggedItemFailureLimit = 20;
// A deletion names enough of the entries it kept for every line of that log.
static_assert(filesystem::kListedKeptEntryLimit >= kLoggedItemFailureLimit);

// The saturating tallies of one rule execution.
struct RuleItemCounters {
    std::uint64_t matched_bytes = 0;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_item_count = 0;
    std::uint64_t failed_item_count = 0;
    std::uint64_t removed_empty_directory_count = 0;
    std::uint64_t logged_failure_count = 0;

    void count_failure() noexcept { util::saturating_accumulate(failed_item_count, 1); }
};

// The rule's entry matcher over an entry below the rule root, with its metadata read without
// following links.
using EntryMatcher = std::function<bool(const WalkedEntry& entry, const platform::EntryFacts& facts)>;
// Whether the scan plan makes this rule the owner of the entry.
using EntryOwnership = std::function<bool(const WalkedEntry& entry, const platform::EntryFacts& facts)>;
// Whether an empty directory (with the identity it was opened with) may be removed by the rule.
using EmptyDirectoryRemovable =
    std::function<bool(const std::filesystem::path& directory, const platform::EntryIdentity& identity)>;
// The item just handled; its path is built only when a progress line is due.
using ItemProgressCallback = std::function<void(util::LazyPath& item, const RuleItemCounters& counters)>;

struct RuleWalkContext {
    std::filesystem::path rule_root;  // resolved, link free
    EntryMatcher matcher;
    // The deepest depth below the rule root at which the matcher can accept an entry: a directory
    // there is not entered, since nothing in it could be taken.
    std::optional<std::uint64_t> depth_limit;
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

// Deletes the entry `name` of the open directory `parent`, whose resolved path is `parent_path`
// (for a top-level entry: the rule root and its handle), and for a directory what the rule may
// delete below it. True when the entry is gone afterwards.
bool delete_entry_guarded(const platform::DirectoryHandle& parent, const std::filesystem::path& parent_path,
                          const std::filesystem::path& name, RuleItemCounters& counters,
                          const RuleWalkContext& context);

// The directory's resolved path, when it is a plain, link-free directory inside the rule root (a
// whole file system mounted above the rule root accepted, nothing at it or below).
Result<std::filesystem::path, std::string> ensure_path_inside_rule_root(const std::filesystem::path& directory,
                                                                        const std::filesystem::path& rule_root);
Result<std::filesystem::path, std::string> ensure_path_inside_rule_root(platform::DeletionFileSystem& fs,
                                                                        const std::filesystem::path& directory,
                                                                        const std::filesystem::path& rule_root);

// True only when the path is link free (a whole file system mounted above the expected path
// accepted), a plain directory, and canonically the expected path.
bool revalidate_directory_path(const std::filesystem::path& path, const std::filesystem::path& expected);
bool revalidate_directory_path(platform::DeletionFileSystem& fs, const std::filesystem::path& path,
                               const std::filesystem::path& expected);

// Opens the validated rule root `resolved` (as `root`, its path in the rule, resolves to it) for
// the walk: no component followed, and afterwards still the plain directory the path names.
Result<platform::DirectoryHandle, std::string> open_rule_root_directory(platform::DeletionFileSystem& fs,
                                                                        const std::filesystem::path& root,
                                                                        const std::filesystem::path& resolved);

// The rule root's path still names the directory the walk holds.
bool rule_root_in_place(platform::DeletionFileSystem& fs, const std::filesystem::path& resolved,
                        const platform::DirectoryHandle& held);

// Logs the first 20 failures of a rule, then one suppression line; never changes failed_item_count.
void log_item_failure(const std::filesystem::path& path, std::string_view step, std::string_view error,
                      RuleItemCounters& counters);

// Counts each entry that the deletion of `item` left in place for safety as a failed item, and
// logs it at its place below the item.
void count_kept_entries(const std::filesystem::path& item, const filesystem::PermanentDeleteOutcome& outcome,
                        RuleItemCounters& counters);

// Accounts for a directory whose deletion failed part-way: what was released, and what is left
// when the remainder was moved back.
void measure_partial_remainder(const std::filesystem::path& directory, const filesystem::PermanentDeleteError& error,
                               const util::CancellationCheck& process_guard_stop, RuleItemCounters& counters);

}  // namespace sorrelbay::core::cleanup
