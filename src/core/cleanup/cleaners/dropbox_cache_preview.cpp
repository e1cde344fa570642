/*
 * Runs the Dropbox cache preview and keeps its result for the apply that follows. The stored list
 * lives in DropboxPreviewSnapshot, guarded by a mutex. That store is emptied at the start of every
 * preview and filled only when discovery and the process check succeed. The scan row reports
 * totals, a capped sample of sources and a status that depends on whether Dropbox is running.
 * system_dropbox provides the live folders and process check, and leaves the other hooks null so
 * each user falls back to its default.
 */
#include "core/cleanup/cleaners/dropbox_cache.hpp"

#include <chrono>
#include <utility>

#include "core/cleanup/cleaners/command_cleaner.hpp"
#include "core/cleanup/cleaners/project_artifacts/discovery_platform.hpp"
#include "core/cleanup/contract/placeholder_rows.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::dropbox_cache {

namespace {

namespace fs = std::filesystem;

void warn_limited(std::string_view reason) {
    SORRELBAY_LOG(log::Level::Warn, kLogTarget, log::Event("dropbox_cache_preview_limited").raw("reason", reason).text());
}

}  // namespace

// Once poisoned, the store refuses every new list and returns false.
bool DropboxPreviewSnapshot::store(std::optional<std::vector<DropboxCacheCandidate>> candidates) {
    // The previous list is released outside the mutex.
    std::optional<std::vector<DropboxCacheCandidate>> previous;
    const std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    previous = std::exchange(candidates_, std::move(candidates));
    return true;
}

// Returns a copy. If copying throws, the snapshot is poisoned for good, and every later lookup and
// store then fails.
std::optional<std::vector<DropboxCacheCandidate>> DropboxPreviewSnapshot::lookup() const {
    const std::lock_guard lock(mutex_);
    if (poisoned_) return std::nullopt;
    try {
        return candidates_;
    } catch (...) {
        // A copy abandoned half way leaves the slot in doubt.
        poisoned_ = true;
        return std::nullopt;
    }
}

DropboxPreviewSnapshot& dropbox_preview_snapshot() {
    // Allocated once and never freed, so it stays valid during static destruction.
    static auto* snapshot = new DropboxPreviewSnapshot();
    return *snapshot;
}

DropboxSystem system_dropbox() {
    return DropboxSystem{
        []() -> std::optional<std::vector<fs::path>> {
            auto folders = project_artifacts::discovery_user_folders();
            if (!folders) return std::nullopt;
            return std::move(folders->app_data_roots);
        },
        [] { return running_dropbox_processes(); },
        nullptr,
        nullptr,
        nullptr,
    };
}

// Every Dropbox row is recommended and needs the application closed; only a not-applicable status
// makes it unavailable.
RuleScanResult dropbox_cache_row(RuleScanStatus status, std::uint64_t elapsed_ms) {
    RuleScanResult row = placeholder_row(std::string(kRuleId), RuleCategory::application, RuleGroup::application);
    row.recommended_selected = true;
    row.requires_app_close = true;
    row.status = status;
    row.available = status != RuleScanStatus::notApplicable;
    row.scan_elapsed_ms = elapsed_ms;
    return row;
}

RuleScanResult preview_dropbox_cache(const util::CancellationCheck& cancellation, const CleanerPathCallback& on_path,
                                     const CleanerCountCallback& on_item) {
    return preview_dropbox_cache(cancellation, on_path, on_item, system_dropbox());
}

RuleScanResult preview_dropbox_cache(const util::CancellationCheck& cancellation, const CleanerPathCallback& on_path,
                                     const CleanerCountCallback& on_item, const DropboxSystem& system) {
    const auto start = std::chrono::steady_clock::now();
    DropboxPreviewSnapshot& snapshot = system.snapshot ? *system.snapshot : dropbox_preview_snapshot();
    // Emptied first, so a cancelled or failed preview leaves nothing that an apply could act on.
    snapshot.store(std::nullopt);

    auto candidates = discover_dropbox_cache_candidates(cancellation, on_path, on_item, system);
    if (!candidates) {
        switch (candidates.error()) {
            case DiscoveryMark::noDropbox:
                // No Dropbox gives a not-applicable row. Cancellation and incomplete discovery
                // both give a limited row, and only incomplete discovery logs a warning.
                return dropbox_cache_row(RuleScanStatus::notApplicable, elapsed_ms_since(start));
            case DiscoveryMark::cancelled:
                break;
            case DiscoveryMark::incomplete:
                warn_limited("incompleteDiscovery");
                break;
        }
        return dropbox_cache_row(RuleScanStatus::limited, elapsed_ms_since(start));
    }
    auto running = system.running_processes ? system.running_processes() : std::nullopt;
    // Without a process snapshot, nothing is stored, so the apply cannot run on this preview.
    if (!running) {
        warn_limited("processSnapshotUnavailable");
        return dropbox_cache_row(RuleScanStatus::limited, elapsed_ms_since(start));
    }
    // Fails only when the snapshot has been poisoned.
    if (!snapshot.store(*candidates)) {
        warn_limited("previewSnapshotUnavailable");
        return dropbox_cache_row(RuleScanStatus::limited, elapsed_ms_since(start));
    }

    RuleScanResult row = dropbox_cache_row(RuleScanStatus::clean, 0);
    for (const DropboxCacheCandidate& candidate : *candidates) {
        util::saturating_accumulate(row.bytes, candidate.bytes);
        util::saturating_accumulate(row.file_count, candidate.files);
        // Totals cover every candidate, but samples stop at the limit, so the largest entries are
        // the ones shown.
        if (row.sources.size() < kSourceSampleLimit) {
            row.sources.push_back(SourceSample{platform::platform_display_path(candidate.path), candidate.bytes,
                                               candidate.files, candidate.modified_ms, std::nullopt});
        }
    }
    row.source_count = candidates->size();
    row.sources_truncated = candidates->size() > kSourceSampleLimit;
    row.selectable = !candidates->empty();
    // Status stays clean with no candidates; otherwise it is found, or requiresClose while Dropbox
    // is running.
    if (!candidates->empty()) row.status = running->empty() ? RuleScanStatus::found : RuleScanStatus::requiresClose;
    row.running_processes = std::move(*running);
    row.scan_elapsed_ms = elapsed_ms_since(start);
    return row;
}

}  // namespace sorrelbay::core::cleanup::cleaners::dropbox_cache
