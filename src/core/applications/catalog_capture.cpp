/*
 * Builds the application catalog from the platform inventory, reusing a cached inventory while the
 * platform's revision stays the same. The capture first asks the source for a revision and looks
 * up the process-wide InventoryCache with it. It calls the source's capture only when there is no
 * match, and stores a fresh capture under the revision when one was obtained. A cancellation gives
 * an empty catalog. A failed capture gives the last cached inventory of any revision, or an empty
 * one, with false passed to build_application_catalog. Every path ends with one debug log of the
 * catalog's counts and the elapsed time.
 */
#include "core/applications/catalog_capture.hpp"

#include <chrono>
#include <memory>

#include "base/logger.hpp"
#include "platform/facade_applications.hpp"

namespace sorrelbay::core::applications {

namespace {

constexpr const char* kLogTarget = "sorrelbay_core::applications::catalog";

// duration_cast truncates toward zero, so 1.9 ms elapsed is reported as 1.
std::uint64_t whole_milliseconds_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

std::optional<PlatformApplicationInventory> InventoryCache::matching(std::string_view revision) const {
    std::lock_guard lock(mutex_);
    // A poisoned cache answers as if empty. The revision comparison is exact, so "abc" and "ABC"
    // do not match.
    if (poisoned_ || !entry_ || entry_->revision != revision) return std::nullopt;
    return entry_->inventory;
}

std::optional<PlatformApplicationInventory> InventoryCache::any() const {
    std::lock_guard lock(mutex_);
    // Ignores the revision; it is used for the stale fallback after a failed capture.
    if (poisoned_ || !entry_) return std::nullopt;
    return entry_->inventory;
}

void InventoryCache::store(std::string revision, const PlatformApplicationInventory& inventory) {
    // The copy is made before the lock is taken, so the entry is only ever swapped whole.
    InventoryCacheEntry entry{std::move(revision), inventory};
    std::lock_guard lock(mutex_);
    // Once poisoned, later stores are dropped without notice, so every read returns nothing for
    // the rest of the process.
    if (poisoned_) return;
    // If the move assignment throws, entry_ may be left half replaced, so the cache is poisoned
    // before the exception goes on.
    try {
        entry_ = std::move(entry);
    } catch (...) {
        poisoned_ = true;
        throw;
    }
}

void InventoryCache::mark_poisoned() noexcept {
    // Only the flag changes; the entry stays in memory, but every reader checks poisoned_ first
    // and never returns it.
    std::lock_guard lock(mutex_);
    poisoned_ = true;
}

InventoryCache& application_inventory_cache() {
    // A function-local static is initialised once, on the first call, and the language makes that
    // thread-safe.
    static InventoryCache cache;
    return cache;
}

ApplicationInventorySource platform_application_inventory_source() {
    return ApplicationInventorySource{platform::platform_capture_application_inventory,
                                      platform::platform_application_inventory_revision};
}

CapturedApplicationCatalog capture_application_catalog(const util::CancellationCheck& cancellation) {
    return capture_application_catalog(cancellation, platform_application_inventory_source(),
                                       application_inventory_cache());
}

CapturedApplicationCatalog capture_application_catalog(const util::CancellationCheck& cancellation,
                                                       const ApplicationInventorySource& source,
                                                       InventoryCache& cache) {
    const auto start = std::chrono::steady_clock::now();
    // A check that holds no callable counts as never cancelled.
    auto cancelled = [&] { return cancellation && cancellation(); };
    CapturedApplicationCatalog result;
    // When cancelled up front, neither the revision nor the capture is requested and
    // result.revision stays empty.
    if (cancelled()) {
        result.catalog = empty_application_catalog();
    } else {
        std::optional<std::string> revision;
        // A failed revision lookup is not an error: the capture still runs, but its result is not
        // cached and no revision is reported.
        if (auto computed = source.revision(cancellation)) revision = std::move(*computed);
        std::optional<PlatformApplicationInventory> reused;
        if (revision) reused = cache.matching(*revision);
        if (reused) {
            result.catalog = build_application_catalog(std::move(*reused), true);
            result.revision = std::move(revision);
        } else if (auto captured = source.capture(cancellation)) {
            // Stored before the move on the next line, because store copies from *captured.
            if (revision) cache.store(*revision, *captured);
            result.catalog = build_application_catalog(std::move(*captured), true);
            result.revision = std::move(revision);
        } else if (cancelled()) {
            result.catalog = empty_application_catalog();
        } else {
            SORRELBAY_LOG(log::Level::Warn, kLogTarget,
                          log::Event("application_inventory_capture_failed").field("error", captured.error().text()).text());
            // The stale inventory can be of any revision, so result.revision is left empty and no
            // caller can tie this catalog to a revision.
            auto stale = cache.any();
            result.catalog = build_application_catalog(stale ? std::move(*stale) : PlatformApplicationInventory{}, false);
        }
    }
    // Reached on every path, the cancelled ones included, so each capture logs exactly one ready
    // event.
    const ApplicationInventory& catalog = result.catalog;
    SORRELBAY_LOG(log::Level::Debug, kLogTarget,
                  log::Event("application_inventory_ready")
                      .field("application_count", catalog.application_count)
                      .field("tool_count", std::uint64_t{catalog.tool_names.size()})
                      .field("filesystem_count", std::uint64_t{catalog.file_systems.size()})
                      .field("capability_count", std::uint64_t{catalog.capabilities.size()})
                      .field("system_complete", catalog.system_complete)
                      .field("elapsed_ms", whole_milliseconds_since(start))
                      .text());
    return result;
}

ApplicationInventory capture_application_catalog_uncancellable() {
    const auto never = std::make_shared<const util::CancellationCheck>(util::never_cancelled());
    return capture_application_catalog(*never).catalog;
}

}  // namespace sorrelbay::core::applications
