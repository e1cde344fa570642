#pragma once

// Capturing the application catalog once per scan and once per apply. The platform's inventory is
// expensive to capture; the last one is kept in a process-wide cache with the inventory revision
// that was current when it was taken, and reused while the revision stays the same. A capture
// never fails: every failure gives a smaller or older catalog that is not `system_complete`.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/applications/application_catalog.hpp"
#include "base/cancellation.hpp"
#include "base/result.hpp"
#include "platform/contracts/platform_error.hpp"

namespace sorrelbay::core::applications {

struct InventoryCacheEntry {
    std::string revision;
    PlatformApplicationInventory inventory;
};

// Holds nothing or one entry. Callers and the cache never share storage: what goes in and what
// comes out are copies. A failure while the entry was being replaced poisons the cache, which is
// then neither read nor written again.
class InventoryCache {
public:
    InventoryCache() = default;
    InventoryCache(const InventoryCache&) = delete;
    InventoryCache& operator=(const InventoryCache&) = delete;

    // A copy of the stored inventory when its revision is byte-equal to `revision`.
    std::optional<PlatformApplicationInventory> matching(std::string_view revision) const;
    // A copy of the stored inventory, whatever its revision.
    std::optional<PlatformApplicationInventory> any() const;
    void store(std::string revision, const PlatformApplicationInventory& inventory);
    void mark_poisoned() noexcept;

private:
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    std::optional<InventoryCacheEntry> entry_;
};

// The process-wide cache, created empty on first use and never cleared.
InventoryCache& application_inventory_cache();

// Where the inventory and its revision come from: the platform facade, or a stand-in in tests.
struct ApplicationInventorySource {
    std::function<Result<PlatformApplicationInventory, platform::PlatformError>(const util::CancellationCheck&)>
        capture;
    std::function<Result<std::string, platform::PlatformError>(const util::CancellationCheck&)> revision;
};

ApplicationInventorySource platform_application_inventory_source();

struct CapturedApplicationCatalog {
    ApplicationInventory catalog;
    std::optional<std::string> revision;  // the revision the catalog stands for
};

CapturedApplicationCatalog capture_application_catalog(const util::CancellationCheck& cancellation);
CapturedApplicationCatalog capture_application_catalog(const util::CancellationCheck& cancellation,
                                                       const ApplicationInventorySource& source,
                                                       InventoryCache& cache);

// For callers that cannot be cancelled: the catalog alone, its revision dropped.
ApplicationInventory capture_application_catalog_uncancellable();

}  // namespace sorrelbay::core::applications
