/*
 * Keeps recent Disk Cleanup estimates per kind behind one mutex, and every read or change goes
 * through `locked`. Entries expire lazily: each lookup first removes entries older than the
 * lifetime, measured by the injected clock. An exception inside a change poisons the cache for
 * good. From then on every operation returns as a miss or does nothing, and writes its own
 * poisoned event.
 */
#include "platform/disk_cleanup_scan_cache.hpp"

#include "base/logger.hpp"
#include "platform/disk_cleanup_log.hpp"

namespace sorrelbay::platform {

namespace {

void log_poisoned(const char* event) {
    SORRELBAY_LOG(log::Level::Warn, kDiskCleanupLogTarget, log::Event(event).raw("reason", "poisoned").text());
}

}  // namespace

void expire_disk_cleanup_cache_entries(DiskCleanupCacheMap& entries, std::chrono::steady_clock::time_point now) {
    // Strictly greater, so an entry exactly 30 s old survives: stored at t and looked up at t+30
    // s, it is still a hit.
    std::erase_if(entries, [now](const auto& item) { return now - item.second.stored_at > kDiskCleanupCacheLifetime; });
}

DiskCleanupScanCache::DiskCleanupScanCache() : clock_([] { return std::chrono::steady_clock::now(); }) {}

bool DiskCleanupScanCache::locked(const std::function<void(DiskCleanupCacheMap&)>& change) {
    const std::lock_guard lock(mutex_);
    // Once poisoned, `change` never runs again and there is no way back.
    if (poisoned_) return false;
    try {
        change(entries_);
        return true;
    } catch (...) {
        // The map may be half changed; nobody trusts it again.
        poisoned_ = true;
        return false;
    }
}

std::optional<DiskCleanupEstimate> DiskCleanupScanCache::lookup(DiskCleanupKind kind) {
    std::optional<DiskCleanupEstimate> found;
    const bool usable = locked([&](DiskCleanupCacheMap& entries) {
        expire_disk_cleanup_cache_entries(entries, clock_());
        if (const auto it = entries.find(kind); it != entries.end()) found = it->second.estimate;
    });
    if (!usable) {
        log_poisoned("windows_disk_cleanup_cache_unavailable");
        return std::nullopt;
    }
    // A cached answer took no scanning time, so its elapsed time is reported as 0.
    if (found) found->elapsed_ms = 0;
    return found;
}

void DiskCleanupScanCache::store(std::span<const DiskCleanupEstimate> estimates) {
    const bool usable = locked([&](DiskCleanupCacheMap& entries) {
        const auto now = clock_();
        for (const auto& estimate : estimates) {
            // Limited estimates are skipped, so a kind that failed keeps any older stored entry
            // until it expires.
            if (estimate.availability == DiskCleanupAvailability::Limited) continue;
            entries.insert_or_assign(estimate.kind, DiskCleanupCacheEntry{estimate, now});
        }
    });
    if (!usable) log_poisoned("windows_disk_cleanup_cache_update_failed");
}

void DiskCleanupScanCache::remove_kinds(std::span<const DiskCleanupKind> kinds) {
    const bool usable = locked([&](DiskCleanupCacheMap& entries) {
        for (const auto kind : kinds) entries.erase(kind);
    });
    if (!usable) log_poisoned("windows_disk_cleanup_cache_invalidate_failed");
}

void DiskCleanupScanCache::invalidate() {
    if (!locked([](DiskCleanupCacheMap& entries) { entries.clear(); })) {
        log_poisoned("windows_disk_cleanup_cache_invalidate_failed");
    }
}

DiskCleanupScanCache& process_disk_cleanup_scan_cache() {
    // Allocated once and never deleted, so the reference stays valid up to process exit, including
    // during static destruction.
    static auto* cache = new DiskCleanupScanCache();
    return *cache;
}

}  // namespace sorrelbay::platform
