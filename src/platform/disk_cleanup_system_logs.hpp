#pragma once

// The old system log files the engine may delete: the candidate test, the walk over the three
// log roots below the Windows directory (an explicit stack, never entering a link), and the
// deletion of one candidate relative to its parent directory, opened again and checked to be
// the directory the walk found it in.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/deletion_fs.hpp"

namespace sorrelbay::platform {

// 72 hours, in milliseconds: a log file younger than this is kept.
inline constexpr std::uint64_t kSystemLogMinimumAgeMs = 259'200'000;
// Directories at this depth below a root are listed; their subdirectories are skipped.
inline constexpr std::uint64_t kSystemLogMaximumDepth = 16;

struct SystemLogCandidate {
    std::filesystem::path path;
    std::uint64_t size = 0;
    // The directory the file was found in, as it was when listed.
    EntryIdentity directory_identity;
};

struct SystemLogCandidates {
    std::vector<SystemLogCandidate> candidates;  // in the order found
    std::uint64_t root_count = 0;                // roots that exist as plain directories
    std::uint64_t skipped_count = 0;             // places not examined: unreadable, links, too deep
};

struct SystemLogWalkCancelled {};

// The candidates, cancelled (nothing kept), or the failure text of the Windows directory.
using SystemLogEnumeration = std::variant<SystemLogCandidates, SystemLogWalkCancelled, std::string>;

// Whether a file, with its facts read without following a link, may go: neither read-only nor a
// directory, no symbolic link or junction, a three-character extension out of bak, cab, dmp, err,
// etl, lo_, log, old, out, tmp, txt, xml (ASCII case ignored), last written at least 72 hours
// before `now_unix_ms` (a time after now, or none, fails).
bool is_system_log_candidate(const std::filesystem::path& path, const EntryFacts& facts,
                             std::uint64_t now_unix_ms);

// Walks Panther, Logs and System32\LogFiles below the Windows directory. The cancellation check
// is asked before each root and each directory.
SystemLogEnumeration collect_system_log_candidates(const Result<std::filesystem::path, std::string>& windows_directory,
                                                   DeletionFileSystem& fs, std::uint64_t now_unix_ms,
                                                   const util::CancellationCheck& cancellation);

enum class SystemLogPurgeOutcome : std::uint8_t {
    Deleted,
    // The file (or its directory) no longer exists: neither deleted nor failed.
    Gone,
    // A second look or the deletion failed, or the file changed since the walk: it is kept.
    Failed,
};

// Looks at the candidate again (its directory reopened and checked against the identity the walk
// saw, the file read without following a link) and deletes it relative to that directory when it
// still qualifies and still has its size.
SystemLogPurgeOutcome purge_system_log_candidate(DeletionFileSystem& fs, const SystemLogCandidate& candidate,
                                                 std::uint64_t now_unix_ms);

}  // namespace sorrelbay::platform
