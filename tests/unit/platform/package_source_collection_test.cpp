/*
 * Tests for collect_package_source_facts. It visits Scoop, Steam, Chocolatey and Winget in turn,
 * gathering facts and the names of the sources it detects. It logs one inventory line with timings
 * for each source, but only when it runs to the end. Cancellation is a callable the collector
 * polls between steps.
 */
#include "platform/package_source_collection.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "support/log_capture.hpp"
#include "support/sandbox.hpp"

namespace sorrelbay::platform {
namespace {

namespace fs = std::filesystem;

TEST(PackageSourceCollection, NothingInstalledIsCompleteAndLogged) {
    const test::TempDir dir;
    PackageSourceLocations locations;
    locations.scoop_roots = {{dir.path() / "scoop", ScoopScope::CurrentUser}};
    locations.chocolatey_root = dir.path() / "chocolatey";
    // The locations are only paths: no Scoop or Chocolatey directory exists under them.
    locations.temporary_directory = dir.path();
    const test::LogCapture log("info");
    const auto inventory = collect_package_source_facts(util::never_cancelled(), locations);
    // Finding nothing still counts as complete.
    EXPECT_TRUE(inventory.complete);
    EXPECT_TRUE(inventory.facts.empty());
    EXPECT_TRUE(inventory.detected_sources.empty());
    // The ready line carries zero counts, complete=true, an elapsed time for each source and a
    // total.
    EXPECT_EQ(log.matching({"windows_package_source_inventory_ready fact_count=0 detected_source_count=0 complete=true "
                            "scoop_elapsed_ms=",
                            " steam_elapsed_ms=", " chocolatey_elapsed_ms=", " winget_elapsed_ms=", " elapsed_ms="})
                  .size(),
              1u);
}

TEST(PackageSourceCollection, SourcesInTheirFixedOrderAndCancellationAtABoundary) {
    const test::TempDir dir;
    // One Scoop app with a current directory gives exactly one fact. Its identifier is prefixed
    // with the root's scope, machine:.
    fs::create_directories(dir.path() / "scoop" / "apps" / "git" / "current");
    fs::create_directories(dir.path() / "steam" / "steamapps");
    PackageSourceLocations locations;
    locations.scoop_roots = {{dir.path() / "scoop", ScoopScope::Machine}};
    locations.steam_root = dir.path() / "steam";
    locations.temporary_directory = dir.path();
    const auto inventory = collect_package_source_facts(util::never_cancelled(), locations);
    // Steam counts as detected from its steamapps directory alone, and comes after Scoop.
    EXPECT_EQ(inventory.detected_sources, (std::vector<std::string>{"scoop", "steam"}));
    ASSERT_EQ(inventory.facts.size(), 1u);
    EXPECT_EQ(inventory.facts[0].identifier, "machine:git");

    // Cancelled once the Scoop phase has begun: Steam never starts and nothing is logged.
    std::atomic<int> checks{0};
    const test::LogCapture log("info");
    // The first poll returns false and every later poll returns true, so the run stops once the
    // Scoop phase has begun.
    const auto cancelled = collect_package_source_facts([&] { return ++checks > 1; }, locations);
    EXPECT_FALSE(cancelled.complete);
    EXPECT_EQ(cancelled.detected_sources, std::vector<std::string>{"scoop"});
    EXPECT_TRUE(log.matching({"windows_package_source_inventory_ready"}).empty());

    // Cancelled from the first poll: incomplete and without facts.
    const auto before = collect_package_source_facts([] { return true; }, locations);
    EXPECT_FALSE(before.complete);
    EXPECT_TRUE(before.facts.empty());
}

}  // namespace
}  // namespace sorrelbay::platform
