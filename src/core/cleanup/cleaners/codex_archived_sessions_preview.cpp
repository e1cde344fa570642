/*
 * Finds the archived sessions and turns them into one scan row. Enumeration lists the root one
 * level deep through the discovery file system. It keeps plain ".jsonl" files last written at or
 * before now minus the age limit, and sorts them. The preview maps a missing profile, or an
 * incomplete or cancelled listing, to limited. A missing store gives notApplicable, no candidates
 * gives clean, and otherwise the row is found with totals and a capped sample of sources. The
 * execution relies on the same enumeration.
 */
#include "core/cleanup/cleaners/codex_archived_sessions.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/cleanup/cleaners/command_cleaner.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_platform.hpp"
#include "core/cleanup/contract/placeholder_rows.hpp"
#include "base/logger.hpp"
#include "base/path_text.hpp"
#include "base/saturating.hpp"
#include "base/text_rules.hpp"
#include "base/unix_time.hpp"
#include "platform/facade_paths.hpp"
#include "platform/path_metadata.hpp"
#include "platform/followed_path_facts.hpp"

namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions {

namespace {

namespace fs = std::filesystem;
using project_artifacts::DiscoveryFileSystem;

// An entry with any of these attributes is skipped whatever its extension: directories, reparse
// points, and files marked offline or recalled on open or on data access.
constexpr std::uint32_t kNotAPlainFile = platform::kAttributeDirectory | platform::kAttributeReparsePoint |
                                         platform::kAttributeOffline | platform::kAttributeRecallOnOpen |
                                         platform::kAttributeRecallOnDataAccess;

// The extension is "jsonl" in any letter case; a name that is only a dot and the extension is a
// hidden name without one.
bool has_jsonl_extension(const fs::path& path) {
    const fs::path extension = path.filename().extension();
    return util::ascii_equals_ignore_case(util::path_text_lossy(extension), ".jsonl");
}

}  // namespace

ArchivedSessionsSystem system_archived_sessions() {
    return ArchivedSessionsSystem{
        []() -> std::optional<fs::path> {
            auto folders = project_artifacts::discovery_user_folders();
            if (!folders) return std::nullopt;
            // If the user folders cannot be found there is no profile, so the preview reports
            // limited and the clean fails its preflight.
            return std::move(folders->profile);
        },
        [] { return util::now_unix_ms(); },
        nullptr,
        nullptr,
    };
}

std::optional<fs::path> codex_archived_sessions_root(const ArchivedSessionsSystem& system) {
    std::optional<fs::path> profile = system.profile_folder ? system.profile_folder() : std::nullopt;
    if (!profile) return std::nullopt;
    return *profile / fs::path(".codex/archived_sessions");
}

EnumerationOutcome enumerate_codex_archived_sessions(const fs::path& root, std::uint64_t now_unix_ms,
                                                     const util::CancellationCheck& cancellation,
                                                     const CleanerPathCallback& on_path, const DiscoveryFileSystem& files) {
    auto root_facts = files.entry_facts(root);
    // The root itself must be a plain directory; a root that is missing or of another kind makes
    // the outcome incomplete rather than empty.
    if (!root_facts || !platform::is_plain_directory(*root_facts)) {
        return Unexpected(EnumerationMark::incomplete);
    }
    // Guards the subtraction below. A clock reading smaller than kAgeLimitMs would wrap, so it is
    // treated as an incomplete listing.
    if (now_unix_ms < kAgeLimitMs) return Unexpected(EnumerationMark::incomplete);
    // For example, with now = kAgeLimitMs + 5000 the cutoff is 5000: a file written at 5000 is
    // kept and one written at 5001 is skipped.
    const std::uint64_t cutoff = now_unix_ms - kAgeLimitMs;
    auto listing = files.list_directory(root);
    if (!listing) return Unexpected(EnumerationMark::incomplete);

    // An error met by the listing itself counts as well, even if every name it returned reads
    // fine.
    bool incomplete = listing->entry_error.has_value();
    std::vector<ArchivedSessionFile> candidates;
    for (const fs::path& name : listing->names) {
        // Cancellation is checked per entry and wins over incompleteness.
        if (util::is_cancellation_requested(cancellation)) return Unexpected(EnumerationMark::cancelled);
        const fs::path path = root / name;
        // Every listed name is reported before filtering, so progress also covers entries that are
        // skipped.
        if (on_path) on_path(path);
        if (!has_jsonl_extension(path)) continue;
        auto facts = files.entry_facts(path);
        if (!facts) {
            incomplete = true;
            continue;
        }
        // Sockets, pipes and devices are never candidates either.
        if ((facts->attributes & kNotAPlainFile) != 0 || facts->type == platform::EntryType::Special) continue;
        // A last write before 1970 is older than any cutoff.
        if (facts->modified_unix_ms && *facts->modified_unix_ms > cutoff) continue;
        candidates.push_back(ArchivedSessionFile{facts->modified_unix_ms, path, facts->size});
    }
    // A partial list is thrown away, so callers never see a list that silently lacks an unreadable
    // file.
    if (incomplete) return Unexpected(EnumerationMark::incomplete);
    // For example, (10, "c"), (30, "b"), (30, "a") sort to (30, "a"), (30, "b"), (10, "c").
    std::sort(candidates.begin(), candidates.end(), [](const ArchivedSessionFile& a, const ArchivedSessionFile& b) {
        if (a.size != b.size) return a.size > b.size;
        return a.path < b.path;
    });
    return candidates;
}

RuleScanResult archived_sessions_row(RuleScanStatus status, std::uint64_t elapsed_ms) {
    RuleScanResult row = placeholder_row(std::string(kRuleId), RuleCategory::development, RuleGroup::development);
    row.status = status;
    // Only notApplicable marks the row unavailable; limited, clean and found rows stay available.
    row.available = status != RuleScanStatus::notApplicable;
    row.scan_elapsed_ms = elapsed_ms;
    return row;
}

RuleScanResult preview_codex_archived_sessions(const util::CancellationCheck& cancellation,
                                               const CleanerPathCallback& on_path) {
    return preview_codex_archived_sessions(cancellation, on_path, system_archived_sessions());
}

RuleScanResult preview_codex_archived_sessions(const util::CancellationCheck& cancellation,
                                               const CleanerPathCallback& on_path,
                                               const ArchivedSessionsSystem& system) {
    const auto start = std::chrono::steady_clock::now();
    const auto root = codex_archived_sessions_root(system);
    if (!root) return archived_sessions_row(RuleScanStatus::limited, elapsed_ms_since(start));
    // Following a link here only decides whether the store exists at all; the listing does not.
    if (!platform::read_followed_path_facts(*root)) {
        return archived_sessions_row(RuleScanStatus::notApplicable, elapsed_ms_since(start));
    }
    const DiscoveryFileSystem& files = system.files ? *system.files : project_artifacts::system_discovery_file_system();
    const std::uint64_t now = system.now_unix_ms ? system.now_unix_ms() : util::now_unix_ms();
    auto sessions = enumerate_codex_archived_sessions(*root, now, cancellation, on_path, files);
    if (!sessions) {
        // Only incompleteness is logged; a cancelled listing yields the same limited row without a
        // warning.
        if (sessions.error() == EnumerationMark::incomplete) {
            SORRELBAY_LOG(log::Level::Warn, kLogTarget,
                          log::Event("codex_archived_sessions_preview_limited").raw("reason", "incompleteDiscovery").text());
        }
        return archived_sessions_row(RuleScanStatus::limited, elapsed_ms_since(start));
    }
    if (sessions->empty()) return archived_sessions_row(RuleScanStatus::clean, elapsed_ms_since(start));

    // The elapsed time is left 0 here and set only after every candidate has been added up.
    RuleScanResult row = archived_sessions_row(RuleScanStatus::found, 0);
    row.selectable = true;
    for (const ArchivedSessionFile& session : *sessions) {
        util::saturating_accumulate(row.bytes, session.size);
        // Given the sort, the samples are the largest files, while bytes and counts cover every
        // candidate.
        if (row.sources.size() < kSourceSampleLimit) {
            row.sources.push_back(SourceSample{platform::platform_display_path(session.path), session.size, 1,
                                               session.modified_ms, std::nullopt});
        }
    }
    row.file_count = sessions->size();
    row.source_count = sessions->size();
    // For example, with one more file than kSourceSampleLimit the row lists the limit and marks
    // itself truncated.
    row.sources_truncated = sessions->size() > kSourceSampleLimit;
    row.scan_elapsed_ms = elapsed_ms_since(start);
    return row;
}

}  // namespace sorrelbay::core::cleanup::cleaners::codex_archived_sessions
