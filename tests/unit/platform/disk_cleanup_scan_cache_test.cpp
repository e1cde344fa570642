/*
 * Tests the thirty-second estimate cache in two forms: the free expiry function over a map, and
 * DiskCleanupScanCache driven by an injected clock. The cases cover which availabilities are
 * stored, how a newer store replaces an entry, removal, invalidation, and what happens once the
 * clock throws while the cache holds its lock. Each test captures a local time point in the clock
 * lambda and moves it by hand, so the expiry boundaries are hit exactly.
 */
#include "platform/disk_cleanup_scan_cache.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/log_capture.hpp"

namespace sorrelbay::platform {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// Only kind, availability and bytes vary. The nonzero middle fields let a cache hit be told apart
// from the stored value, because a hit reports elapsed_ms 0 instead.
DiskCleanupEstimate estimate(DiskCleanupKind kind, DiskCleanupAvailability availability, std::uint64_t bytes = 10) {
    return DiskCleanupEstimate{bytes, 1, 25, kind, availability};
}

// An entry stored at start survives an expiry pass at exactly start + 30s and is gone one
// nanosecond later, so the lifetime includes the thirty-second bound.
TEST(DiskCleanupScanCache, EntriesLiveThirtySecondsInclusive) {
    const TimePoint start{};
    DiskCleanupCacheMap entries;
    entries[DiskCleanupKind::RecycleBin] = {estimate(DiskCleanupKind::RecycleBin, DiskCleanupAvailability::Ready), start};
    expire_disk_cleanup_cache_entries(entries, start + 30s);
    EXPECT_EQ(entries.size(), 1u);
    expire_disk_cleanup_cache_entries(entries, start + 30s + 1ns);
    EXPECT_TRUE(entries.empty());

    TimePoint now = start;
    DiskCleanupScanCache cache([&] { return now; });
    const std::array<DiskCleanupEstimate, 3> stored{estimate(DiskCleanupKind::RecycleBin, DiskCleanupAvailability::Ready),
                                                    estimate(DiskCleanupKind::SystemLogs, DiskCleanupAvailability::Limited),
                                                    estimate(DiskCleanupKind::UpdateCleanup, DiskCleanupAvailability::NotApplicable)};
    // Ready and NotApplicable estimates are kept and Limited is dropped when stored, so a Limited
    // kind is measured again on the next scan.
    cache.store(stored);
    now = start + 30s;
    const auto hit = cache.lookup(DiskCleanupKind::RecycleBin);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->bytes, 10u);
    // A hit reports no elapsed time, because nothing was measured to produce it.
    EXPECT_EQ(hit->elapsed_ms, 0u);
    EXPECT_FALSE(cache.lookup(DiskCleanupKind::SystemLogs)) << "Limited estimates are never stored";
    EXPECT_TRUE(cache.lookup(DiskCleanupKind::UpdateCleanup));
    now = start + 30s + 1ms;
    EXPECT_FALSE(cache.lookup(DiskCleanupKind::RecycleBin));
}

// Storing a kind again restarts its age. Forty seconds after the first store the entry is only 20s
// old, so it is still live, and it carries the newer byte count 2.
TEST(DiskCleanupScanCache, NewerReplacesAndRemovalsEmpty) {
    TimePoint now{};
    DiskCleanupScanCache cache([&] { return now; });
    const std::array<DiskCleanupEstimate, 1> first{estimate(DiskCleanupKind::DefenderCache, DiskCleanupAvailability::Ready, 1)};
    const std::array<DiskCleanupEstimate, 1> second{estimate(DiskCleanupKind::DefenderCache, DiskCleanupAvailability::Ready, 2)};
    cache.store(first);
    now += 20s;
    cache.store(second);
    now += 20s;  // 40 s after the first store, 20 s after the second
    ASSERT_TRUE(cache.lookup(DiskCleanupKind::DefenderCache));
    EXPECT_EQ(cache.lookup(DiskCleanupKind::DefenderCache)->bytes, 2u);

    const std::array<DiskCleanupKind, 1> defender{DiskCleanupKind::DefenderCache};
    // remove_kinds drops only the listed kinds. invalidate then clears whatever a later store put
    // back.
    cache.remove_kinds(defender);
    EXPECT_FALSE(cache.lookup(DiskCleanupKind::DefenderCache));
    cache.store(second);
    cache.invalidate();
    EXPECT_FALSE(cache.lookup(DiskCleanupKind::DefenderCache));
}

// When the clock throws inside a lookup, the cache stays unusable even after the clock works
// again. Both lookups miss and log unavailable, store logs update_failed, and remove_kinds and
// invalidate both log invalidate_failed, every one with reason=poisoned.
TEST(DiskCleanupScanCache, AFailureUnderTheLockPoisonsItForGood) {
    bool fail = false;
    DiskCleanupScanCache cache([&] {
        if (fail) throw std::runtime_error("clock failed");
        return TimePoint{};
    });
    const std::array<DiskCleanupEstimate, 1> stored{estimate(DiskCleanupKind::RecycleBin, DiskCleanupAvailability::Ready)};
    cache.store(stored);
    fail = true;
    // The capture starts after the successful store, so only the five events written after the
    // failure are recorded.
    test::LogCapture capture("warn");
    EXPECT_FALSE(cache.lookup(DiskCleanupKind::RecycleBin));
    fail = false;
    EXPECT_FALSE(cache.lookup(DiskCleanupKind::RecycleBin));
    cache.store(stored);
    const std::array<DiskCleanupKind, 1> kinds{DiskCleanupKind::RecycleBin};
    cache.remove_kinds(kinds);
    cache.invalidate();
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{
                                      "windows_disk_cleanup_cache_unavailable reason=poisoned",
                                      "windows_disk_cleanup_cache_unavailable reason=poisoned",
                                      "windows_disk_cleanup_cache_update_failed reason=poisoned",
                                      "windows_disk_cleanup_cache_invalidate_failed reason=poisoned",
                                      "windows_disk_cleanup_cache_invalidate_failed reason=poisoned",
                                  }));
}

}  // namespace
}  // namespace sorrelbay::platform
