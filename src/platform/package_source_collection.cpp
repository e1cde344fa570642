/*
 * Runs the four package-source phases in a fixed order on one shared inventory and checks for
 * cancellation only between phases. It times each phase and logs one summary event when all four
 * have run.
 */
#include "platform/package_source_collection.hpp"

#include <chrono>

#include "base/logger.hpp"
#include "platform/inventory_log_targets.hpp"

namespace sorrelbay::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t whole_ms(Clock::duration elapsed) {
    // The cast truncates toward zero, so the four phase times can add up to as much as 3 ms less
    // than the total.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

PackageSourceInventory collect_package_source_facts(const util::CancellationCheck& cancellation,
                                                    const PackageSourceLocations& locations) {
    PackageSourceInventory inventory;
    // Starts complete; only the phases or a cancellation can clear it.
    inventory.complete = true;
    const auto start = Clock::now();
    // Marks the inventory incomplete when it sees a cancellation, so an early return is always
    // reported as incomplete.
    auto cancelled_at_boundary = [&] {
        if (!util::is_cancellation_requested(cancellation)) return false;
        inventory.complete = false;
        return true;
    };
    // No check comes before Scoop: the first phase always runs.
    collect_scoop_facts(inventory, cancellation, locations.scoop_roots);
    // Each phase's end time is taken before the cancellation check, so the timings would not
    // include the check.
    const auto steam_start = Clock::now();
    // Returning here skips the readiness event below.
    if (cancelled_at_boundary()) return inventory;
    collect_steam_facts(inventory, cancellation, locations.steam_root);
    const auto chocolatey_start = Clock::now();
    if (cancelled_at_boundary()) return inventory;
    collect_chocolatey_facts(inventory, cancellation, locations.chocolatey_executable, locations.chocolatey_root);
    const auto winget_start = Clock::now();
    if (cancelled_at_boundary()) return inventory;
    collect_winget_facts(inventory, cancellation, locations.winget, locations.temporary_directory);
    const auto end = Clock::now();
    // Each phase time is the difference of consecutive timestamps, so phase boundaries neither
    // overlap nor leave gaps.
    SORRELBAY_LOG(log::Level::Info, kPackageSourcesLogTarget,
                  log::Event("windows_package_source_inventory_ready")
                      .field("fact_count", std::uint64_t{inventory.facts.size()})
                      .field("detected_source_count", std::uint64_t{inventory.detected_sources.size()})
                      .field("complete", inventory.complete)
                      .field("scoop_elapsed_ms", whole_ms(steam_start - start))
                      .field("steam_elapsed_ms", whole_ms(chocolatey_start - steam_start))
                      .field("chocolatey_elapsed_ms", whole_ms(winget_start - chocolatey_start))
                      .field("winget_elapsed_ms", whole_ms(end - winget_start))
                      .field("elapsed_ms", whole_ms(end - start))
                      .text());
    return inventory;
}

}  // namespace sorrelbay::platform
