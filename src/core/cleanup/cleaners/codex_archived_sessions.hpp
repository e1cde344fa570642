#pragma once

// The coding assistant's archived sessions ("special.codex-archived-sessions"): JSON-lines files
// directly inside "<profile>/.codex/archived_sessions" that were last written 30 days ago or
// earlier. The preview reports them as one scan row; the execution lists them afresh, keeps what
// the selection names, and permanently deletes each file only while its size and last-write time
// are still those it listed. Nothing is kept between the two.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cleanup/contract/action_result.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_files.hpp"
#include "core/cleanup/cleaners/single_rule_cleaner_group.hpp"
#include "core/cleanup/contract/scan_result.hpp"
#include "core/cleanup/requests/source_selection.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions {

inline constexpr const char* kLogTarget = "sorrelbay_core::cleanup::cleaners::codex_archived_sessions";
inline constexpr std::string_view kRuleId = "special.codex-archived-sessions";
inline constexpr std::uint64_t kAgeLimitMs = 2592000ULL * 1000;

struct ArchivedSessionFile {
    // None when the last write lies before 1970.
    std::optional<std::uint64_t> modified_ms;
    std::filesystem::path path;
    std::uint64_t size = 0;

    bool operator==(const ArchivedSessionFile&) const = default;
};

enum class EnumerationMark : std::uint8_t { cancelled, incomplete };

// The candidates, largest first (equal sizes by path, component by component), or a mark.
using EnumerationOutcome = Result<std::vector<ArchivedSessionFile>, EnumerationMark>;

// What the cleaner asks of the system; tests stand in a profile, a clock and file systems that
// fail where the machine would not.
struct ArchivedSessionsSystem {
    // None: the user folders are unavailable.
    std::function<std::optional<std::filesystem::path>()> profile_folder;
    std::function<std::uint64_t()> now_unix_ms;
    // Listing and entry facts; the system's when none.
    const project_artifacts::DiscoveryFileSystem* files = nullptr;
    // What the permanent deletion goes through; the system's when none.
    platform::DeletionFileSystem* deletion = nullptr;
};

ArchivedSessionsSystem system_archived_sessions();

// "<profile>/.codex/archived_sessions", with the forward slash as written; none without a profile.
std::optional<std::filesystem::path> codex_archived_sessions_root(const ArchivedSessionsSystem& system);

// One level only. A single entry that cannot be read makes the whole outcome incomplete.
EnumerationOutcome enumerate_codex_archived_sessions(const std::filesystem::path& root, std::uint64_t now_unix_ms,
                                                     const util::CancellationCheck& cancellation,
                                                     const CleanerPathCallback& on_path,
                                                     const project_artifacts::DiscoveryFileSystem& files);

RuleScanResult preview_codex_archived_sessions(const util::CancellationCheck& cancellation,
                                               const CleanerPathCallback& on_path);
RuleScanResult preview_codex_archived_sessions(const util::CancellationCheck& cancellation,
                                               const CleanerPathCallback& on_path,
                                               const ArchivedSessionsSystem& system);

CleanupActionResult clean_codex_archived_sessions(const SourceFilter* selection, bool dry_run,
                                                  const util::CancelFlag& cancel_flag);
CleanupActionResult clean_codex_archived_sessions(const SourceFilter* selection, bool dry_run,
                                                  const util::CancelFlag& cancel_flag,
                                                  const ArchivedSessionsSystem& system);

// Every row of the cleaner starts from this: development, recoverable, not selected by default,
// no processes, every count 0.
RuleScanResult archived_sessions_row(RuleScanStatus status, std::uint64_t elapsed_ms);

// The cleaner as a group of the special-cleaner registry, and the one of this process.
SingleRuleCleanerGroup codex_archived_sessions_group(ArchivedSessionsSystem system);
const SpecialCleanerGroup& codex_archived_sessions_group();

}  // namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions
