// Capturing the catalog through a counting stand-in for the platform: reuse while the revision is
// unchanged, a fresh capture when it changes, and the fallbacks after failures.

#include "core/applications/catalog_capture.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace sorrelbay::core::applications {
namespace {

using platform::PlatformError;
using platform::PlatformErrorCode;

struct FakePlatform {
    int captures = 0;
    int revisions = 0;
    std::optional<std::string> revision = "r1";
    bool capture_fails = false;
    std::string application = "First";
    bool cancel_during_capture = false;
    // The flag is shared so that the check handed to the capture and the capture callback itself
    // see the same value.
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);

    // Both lambdas capture this, so the fake must outlive every source it hands out. Each test
    // calls source() again for each capture.
    ApplicationInventorySource source() {
        return ApplicationInventorySource{
            [this](const util::CancellationCheck&) -> Result<PlatformApplicationInventory, PlatformError> {
                ++captures;
                // Setting the flag inside the capture makes cancellation visible only after the
                // platform has been asked.
                if (cancel_during_capture) cancel_flag->store(true);
                if (capture_fails) {
                    return Unexpected(PlatformError("windows_application_registry_unavailable",
                                                    PlatformErrorCode::OperationFailed));
                }
                PlatformApplicationInventory inventory;
                InstalledApplication a;
                a.name = application;
                inventory.applications.push_back(std::move(a));
                inventory.applications_complete = true;
                inventory.system_version = "10.0";
                return inventory;
            },
            [this](const util::CancellationCheck&) -> Result<std::string, PlatformError> {
                ++revisions;
                if (!revision) return Unexpected(PlatformError("no revision", PlatformErrorCode::Unsupported));
                return *revision;
            }};
    }
    util::CancellationCheck check() const { return util::cancellation_from_flag(cancel_flag); }
};

// The revision is asked on every call. The inventory is captured again only when the revision
// differs from the cached one.
TEST(CatalogCapture, ReusesWhileTheRevisionIsUnchangedAndRefreshesWhenItChanges) {
    FakePlatform fake;
    InventoryCache cache;
    auto first = capture_application_catalog(fake.check(), fake.source(), cache);
    EXPECT_EQ(fake.captures, 1);
    EXPECT_TRUE(first.catalog.system_complete);
    // Editing the returned catalog must not reach the cache, as the reused result below still
    // reads "First".
    first.catalog.applications[0].name = "Changed by the caller";  // the cache keeps its own copy
    EXPECT_EQ(first.revision, std::optional<std::string>("r1"));

    fake.application = "Second";  // the platform would now answer differently
    const auto reused = capture_application_catalog(fake.check(), fake.source(), cache);
    // The second call asked only for the revision (revisions is 2, captures still 1). It answered
    // from the cache despite the new application name.
    EXPECT_EQ(fake.captures, 1);
    EXPECT_EQ(fake.revisions, 2);
    EXPECT_TRUE(reused.catalog.system_complete);
    EXPECT_EQ(reused.revision, std::optional<std::string>("r1"));
    ASSERT_EQ(reused.catalog.application_count, 1u);
    EXPECT_EQ(reused.catalog.applications[0].name, "First");

    fake.revision = "r2";
    const auto refreshed = capture_application_catalog(fake.check(), fake.source(), cache);
    EXPECT_EQ(fake.captures, 2);
    EXPECT_EQ(refreshed.revision, std::optional<std::string>("r2"));
    EXPECT_EQ(refreshed.catalog.applications[0].name, "Second");
    EXPECT_TRUE(refreshed.catalog.system_complete);
}

// Without a revision there is nothing to compare against, so each call captures afresh, returns no
// revision and leaves the cache empty.
TEST(CatalogCapture, WithoutARevisionEveryCaptureIsFreshAndNothingIsStored) {
    FakePlatform fake;
    fake.revision.reset();
    InventoryCache cache;
    const auto first = capture_application_catalog(fake.check(), fake.source(), cache);
    const auto second = capture_application_catalog(fake.check(), fake.source(), cache);
    EXPECT_EQ(fake.captures, 2);
    EXPECT_TRUE(second.catalog.system_complete);
    EXPECT_FALSE(first.revision || second.revision);
    EXPECT_FALSE(cache.any());
}

// After a change of revision, a failed capture returns the earlier inventory. It is marked not
// system_complete, carries no revision, and logs exactly one warning naming the error.
TEST(CatalogCapture, FailedCaptureFallsBackToTheStaleInventory) {
    FakePlatform fake;
    InventoryCache cache;
    capture_application_catalog(fake.check(), fake.source(), cache);
    fake.revision = "r2";
    fake.capture_fails = true;
    const test::LogCapture log("warn");
    const auto stale = capture_application_catalog(fake.check(), fake.source(), cache);
    EXPECT_EQ(fake.captures, 2);
    EXPECT_FALSE(stale.catalog.system_complete);
    EXPECT_FALSE(stale.revision);
    ASSERT_EQ(stale.catalog.application_count, 1u);
    EXPECT_EQ(stale.catalog.applications[0].name, "First");
    EXPECT_EQ(log.matching({"application_inventory_capture_failed error=windows_application_registry_unavailable"})
                  .size(),
              1u);
}

// With nothing cached, a failed capture falls back to the empty catalog.
TEST(CatalogCapture, FailedCaptureInAFreshProcessGivesTheEmptyCatalog) {
    FakePlatform fake;
    fake.capture_fails = true;
    InventoryCache cache;
    const auto result = capture_application_catalog(fake.check(), fake.source(), cache);
    EXPECT_EQ(result.catalog.application_count, 0u);
    EXPECT_FALSE(result.catalog.system_complete);
    EXPECT_FALSE(result.revision);
}

// Cancellation returns the empty catalog instead of the stale one and logs no warning.
TEST(CatalogCapture, CancellationGivesTheEmptyCatalogWithoutAWarning) {
    FakePlatform fake;
    InventoryCache cache;
    capture_application_catalog(fake.check(), fake.source(), cache);

    fake.cancel_flag->store(true);
    // The check is already cancelled, so the platform is asked nothing: revisions stays at the 1
    // from the first call.
    const auto before = capture_application_catalog(fake.check(), fake.source(), cache);
    EXPECT_EQ(fake.revisions, 1);  // nothing asked of the platform
    EXPECT_EQ(before.catalog.application_count, 0u);
    EXPECT_FALSE(before.catalog.system_complete);

    fake.cancel_flag->store(false);
    fake.revision = "r2";
    fake.capture_fails = true;
    // Here the capture fails after setting the flag. The result is still treated as cancelled: an
    // empty catalog with no warning, even though a stale entry exists.
    fake.cancel_during_capture = true;
    const test::LogCapture log("warn");
    const auto during = capture_application_catalog(fake.check(), fake.source(), cache);
    EXPECT_EQ(during.catalog.application_count, 0u);  // not the stale one
    EXPECT_FALSE(during.catalog.system_complete);
    EXPECT_TRUE(log.lines().empty());
}

// After mark_poisoned, the cached entry is ignored, so a capture runs again even under the same
// revision. A later failure yields the empty catalog instead of either stored inventory, showing
// that nothing was read or written.
TEST(CatalogCapture, PoisonedCacheIsNeitherReadNorWritten) {
    FakePlatform fake;
    InventoryCache cache;
    capture_application_catalog(fake.check(), fake.source(), cache);
    cache.mark_poisoned();
    const auto fresh = capture_application_catalog(fake.check(), fake.source(), cache);
    EXPECT_EQ(fake.captures, 2);
    EXPECT_TRUE(fresh.catalog.system_complete);
    fake.capture_fails = true;
    const auto failed = capture_application_catalog(fake.check(), fake.source(), cache);
    EXPECT_EQ(failed.catalog.application_count, 0u);
}

// The debug ready line reports the counts of applications, tools, file systems and capabilities,
// plus system_complete and the elapsed time. The match stops before the elapsed value, which
// varies from run to run.
TEST(CatalogCapture, ReadyEventCountsTheCatalog) {
    FakePlatform fake;
    InventoryCache cache;
    const test::LogCapture log("debug");
    capture_application_catalog(fake.check(), fake.source(), cache);
    EXPECT_EQ(log.matching({"application_inventory_ready application_count=1 tool_count=0 filesystem_count=0 "
                            "capability_count=0 system_complete=true elapsed_ms="})
                  .size(),
              1u);
}

TEST(CatalogCapture, ThroughThePlatformFacade) {
    // The test prefix (windows) and linux register no applications here. Linux never knows its
    // application list whole; windows knows it whole when every source could be read, and only
    // windows reads a system version.
    const ApplicationInventory catalog = capture_application_catalog_uncancellable();
    EXPECT_EQ(catalog.application_count, 0u);
    // The real platform capture is expected to report the system as complete on both platforms,
    // with no applications registered.
    EXPECT_TRUE(catalog.system_complete);
#if defined(_WIN32)
    EXPECT_NE(catalog.system_version, "unknown");
#else
    EXPECT_FALSE(catalog.applications_complete);
    EXPECT_EQ(catalog.system_version, "unknown");
#endif
}

}  // namespace
}  // namespace sorrelbay::core::applications
