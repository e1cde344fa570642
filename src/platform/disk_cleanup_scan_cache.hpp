#pragma once

// The Disk Cleanup scan cache: recent estimates by kind, each valid for 30 seconds (an age of
// exactly 30 s included). Limited estimates are never stored. One lock guards the map; an
// operation that fails while holding it poisons the cache, after which every operation leaves
// the map alone, writes its reason=poisoned event, and the scan goes on without the cache.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>

#include "platform/contracts/disk_cleanup.hpp"

namespace sorrelbay::platform {

inline constexpr std::chrono::seconds kDiskCleanupCacheLifetime{30};

struct DiskCleanupCacheEntry {
    DiskCleanupEstimate estimate;
    std::chrono::steady_clock::time_point stored_at;
};

using DiskCleanupCacheMap = std::map<DiskCleanupKind, DiskCleanupCacheEntry>;

// Removes every entry stored more than 30 seconds before `now`.
void expire_disk_cleanup_cache_entries(DiskCleanupCacheMap& entries, std::chrono::steady_clock::time_point now);

class DiskCleanupScanCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    DiskCleanupScanCache();
    explicit DiskCleanupScanCache(Clock clock) : clock_(std::move(clock)) {}

    // The stored estimate with elapsed_ms 0, after expiring old entries; none on a miss or when
    // the cache is poisoned.
    std::optional<DiskCleanupEstimate> lookup(DiskCleanupKind kind);
    // Stores every estimate that is not Limited, all under one instant; a newer one replaces.
    void store(std::span<const DiskCleanupEstimate> estimates);
    // Before a fresh scan: the requested kinds lose their entries.
    void remove_kinds(std::span<const DiskCleanupKind> kinds);
    // Every execution empties the whole cache.
    void invalidate();

private:
    // Runs `change` under the lock; false when the cache is poisoned or `change` failed (which
    // poisons it).
    bool locked(const std::function<void(DiskCleanupCacheMap&)>& change);

    Clock clock_;
    std::mutex mutex_;
    bool poisoned_ = false;
    DiskCleanupCacheMap entries_;
};

// The cache of this process: created on first use, never destroyed.
DiskCleanupScanCache& process_disk_cleanup_scan_cache();

}  // namespace sorrelbay::platform
