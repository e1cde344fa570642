#pragma once

// Dropbox's local cache ("special.dropbox-cache"): the top-level entries of the ".dropbox.cache"
// folder at the top of each account folder that Dropbox's own "Dropbox/info.json" names. The
// preview measures them and records them in a process-wide snapshot; the execution deletes only
// what that snapshot recorded, only while Dropbox is not running, and only when a fresh discovery
// finds exactly the same entries. Dropbox's files are only read, as plain files below a size cap,
// and nothing is followed through a link.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/applications/running_process_index.hpp"
#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "core/cleanup/cleaners/single_rule_cleaner_group.hpp"
#include "core/cleanup/contract/scan_result.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::cleanup::cleaners::dropbox_cache {

inline constexpr const char* kLogTarget = "sorrelbay_core::cleanup::cleaners::dropbox_cache";
inline constexpr std::string_view kRuleId = "special.dropbox-cache";
inline constexpr std::string_view kCacheFolderName = ".dropbox.cache";
inline constexpr std::uint64_t kAccountFileLimit = 1048576;

struct DropboxCacheCandidate {
    // The entry's own last write; none before 1970.
    std::optional<std::uint64_t> modified_ms;
    std::filesystem::path cache_folder;
    // The entry itself, directly inside the cache folder.
    std::filesystem::path path;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;

    bool operator==(const DropboxCacheCandidate&) const = default;
};

enum class DiscoveryMark : std::uint8_t { noDropbox, cancelled, incomplete };

// The candidates, largest first (equal sizes by the entry's path key), or a mark.
using DiscoveryOutcome = Result<std::vector<DropboxCacheCandidate>, DiscoveryMark>;

// One process-wide slot behind a mutex. Work abandoned under the mutex by a failure poisons it
// for good: then every store fails and every lookup finds nothing.
class DropboxPreviewSnapshot {
public:
    // False when poisoned; the value is then dropped.
    bool store(std::optional<std::vector<DropboxCacheCandidate>> candidates);
    // A copy of the stored list; none when absent or poisoned.
    std::optional<std::vector<DropboxCacheCandidate>> lookup() const;

    // Runs `action` under the mutex; an exception leaving it poisons the slot (tests reach the
    // poisoned state through it).
    template <typename Action>
    void run_locked(Action&& action) {
        const std::lock_guard lock(mutex_);
        try {
            action();
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

private:
    mutable std::mutex mutex_;
    mutable bool poisoned_ = false;
    std::optional<std::vector<DropboxCacheCandidate>> candidates_;
};

DropboxPreviewSnapshot& dropbox_preview_snapshot();

// What the cleaner asks of the system; tests stand in folders, processes, a snapshot of their own
// and file systems that fail where the machine would not.
struct DropboxSystem {
    // The user's application-data folders, local then roaming; none when they cannot be resolved.
    std::function<std::optional<std::vector<std::filesystem::path>>()> app_data_folders;
    // The running Dropbox processes; none when no process snapshot could be taken.
    std::function<std::optional<std::vector<std::string>>()> running_processes;
    // Metadata, listings and the link guard; the system's when none.
    const project_artifacts::DiscoveryFileSystem* files = nullptr;
    // Measurement and permanent deletion; the system's when none.
    platform::DeletionFileSystem* deletion = nullptr;
    // The process-wide snapshot when none.
    DropboxPreviewSnapshot* snapshot = nullptr;
};

DropboxSystem system_dropbox();

// ---- discovery ----

// The path as text with every "\" turned into "/", lower-cased: what account files, account
// folders and cache folders are sorted and merged by.
std::string dropbox_path_key(const std::filesystem::path& path);

// Each base folder joined with "Dropbox/info.json", sorted by path key, repeats removed.
std::vector<std::filesystem::path> collect_dropbox_info_paths(const std::vector<std::filesystem::path>& base_folders);

DiscoveryOutcome discover_dropbox_cache_candidates(const util::CancellationCheck& cancellation,
                                                   const CleanerPathCallback& on_path,
                                                   const CleanerCountCallback& on_item, const DropboxSystem& system);

// "Dropbox.exe" and "DropboxUpdate.exe", those running, in that order; none without a snapshot.
std::optional<std::vector<std::string>> running_dropbox_processes();
std::optional<std::vector<std::string>> running_dropbox_processes(
    const std::function<Result<applications::RunningProcessIndex, std::string>()>& capture);

// ---- preview ----

// Every row of the cleaner starts from this: application, recoverable, recommended, the
// application must be closed, every count 0.
RuleScanResult dropbox_cache_row(RuleScanStatus status, std::uint64_t elapsed_ms);

RuleScanResult preview_dropbox_cache(const util::CancellationCheck& cancellation, const CleanerPathCallback& on_path,
                                     const CleanerCountCallback& on_item);
RuleScanResult preview_dropbox_cache(const util::CancellationCheck& cancellation, const CleanerPathCallback& on_path,
                                     const CleanerCountCallback& on_item, const DropboxSystem& system);

// ---- execution ----

struct DropboxDeletionSummary {
    std::vector<std::string> running_processes;
    std::uint64_t released_bytes = 0;
    std::uint64_t affected_items = 0;
    std::uint64_t failed_items = 0;
    bool cancelled = false;
    bool process_snapshot_unavailable = false;
};

CleanupActionResult dropbox_cleanup_result(CleanupActionStatus status, std::uint64_t expected_bytes,
                                           std::uint64_t released_bytes, std::uint64_t affected_items,
                                           std::uint64_t failed_items, std::optional<CleanupReasonCode> reason,
                                           std::vector<std::string> running_processes);
CleanupActionResult dropbox_preflight_failed_result(std::uint64_t expected_bytes,
                                                    std::vector<std::string> running_processes);

// Deletes the candidates in order, each after Dropbox is checked again, its shape is checked and
// its size measured again; the first sign of Dropbox stops the loop.
DropboxDeletionSummary delete_dropbox_cache_candidates(const std::vector<DropboxCacheCandidate>& candidates,
                                                       const util::CancelFlag& cancel_flag,
                                                       const DropboxSystem& system);

CleanupActionResult clean_dropbox_cache(const SourceFilter* selection, bool dry_run,
                                        const util::CancelFlag& cancel_flag);
CleanupActionResult clean_dropbox_cache(const SourceFilter* selection, bool dry_run,
                                        const util::CancelFlag& cancel_flag, const DropboxSystem& system);

// The cleaner as a group of the special-cleaner registry, and the one of this process. Its
// placeholder row empties the snapshot.
SingleRuleCleanerGroup dropbox_cache_group(DropboxSystem system);
const SpecialCleanerGroup& dropbox_cache_group();

}  // namespace sorrelbay::core::cleanup::cleaners::dropbox_cache
