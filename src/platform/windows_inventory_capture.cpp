/*
 * Drives the Windows application inventory through the function table in WindowsInventorySystem. A
 * package-source worker starts first; meanwhile the four uninstall registry views and then the
 * packaged-application step fill one shared record map. The worker's facts are then reconciled
 * into those records. The sorted records, the system drive's file system, capabilities, developer
 * tools and version text make up the result, and timings are logged. Cancellation is checked
 * before each view and again after the join, and the worker is joined before every return.
 */
#include "platform/windows_inventory_capture.hpp"

#include <chrono>

#include "base/logger.hpp"
#include "base/text_rules.hpp"
#include "platform/command/worker_thread.hpp"
#include "platform/inventory_collections.hpp"
#include "platform/inventory_ordering.hpp"
#include "platform/package_locations.hpp"
#include "platform/package_reconciliation.hpp"
#include "platform/inventory_log_targets.hpp"

namespace sorrelbay::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The conversion truncates toward zero, so 1.9 ms is logged as 1.
std::uint64_t whole_ms(Clock::duration elapsed) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

struct ViewRow {
    RegistryScope scope;
    RegistryView view;
};

// Views are read in this order: current user before machine, and within each scope the 64-bit view
// before the 32-bit one.
constexpr std::array<ViewRow, 4> kViews{{{RegistryScope::CurrentUser, RegistryView::Registry64},
                                         {RegistryScope::CurrentUser, RegistryView::Registry32},
                                         {RegistryScope::Machine, RegistryView::Registry64},
                                         {RegistryScope::Machine, RegistryView::Registry32}}};

// The package-source worker: started first, joined on every way out of the capture.
class PackageSourceWorker {
public:
    // The collect function and the cancellation check are copied into the closure, so the worker
    // keeps its own copies after the constructor returns. If spawning fails, handle_ stays
    // unstarted and join reports that.
    PackageSourceWorker(const WindowsInventorySystem& system, util::CancellationCheck cancellation) {
        auto started = spawn_worker<PackageSourceInventory>(
            std::string(), [collect = system.collect_package_sources, cancellation = std::move(cancellation)] {
                return collect(cancellation);
            });
        if (started) handle_ = std::move(*started);
    }

    // The worker's facts; an empty, incomplete result when it ended abnormally or never started.
    PackageSourceInventory join() {
        // A worker that never started and one whose join yields no value both fall through to the
        // warning and an empty result.
        if (handle_.started()) {
            if (auto result = handle_.join()) return std::move(*result);
        }
        SORRELBAY_LOG(log::Level::Warn, kInventoryLogTarget, log::Event("windows_package_source_inventory_worker_failed").text());
        return PackageSourceInventory{};
    }

private:
    WorkerHandle<PackageSourceInventory> handle_;
};

}  // namespace

std::string windows_system_version(const std::array<std::optional<std::string>, 3>& texts) {
    std::string joined;
    // Example: {"Windows 11 Pro", none, "22631"} becomes "Windows 11 Pro 22631", and all three
    // none give "unknown".
    for (const std::string& text : collect_nonempty_optional_strings(texts)) {
        if (!joined.empty()) joined.push_back(' ');
        joined += text;
    }
    const std::string_view trimmed = util::trim_white_space(joined);
    return trimmed.empty() ? std::string("unknown") : std::string(trimmed);
}

Result<PlatformApplicationInventory, std::string> capture_windows_application_inventory(
    const util::CancellationCheck& cancellation, const WindowsInventorySystem& system) {
    const auto start = Clock::now();
    PackageSourceWorker worker(system, cancellation);

    ApplicationRecordMap records;
    SeenEntrySet seen;
    std::uint64_t views_read = 0;
    std::uint64_t views_complete = 0;
    const auto registry_start = Clock::now();
    for (const ViewRow& row : kViews) {
        if (util::is_cancellation_requested(cancellation)) {
            (void)worker.join();
            return Unexpected(std::string(kWindowsInventoryCancelled));
        }
        const UninstallViewRead read = system.read_view(row.scope, row.view, records, seen);
        if (read.opened) ++views_read;
        if (read.complete) ++views_complete;
    }
    const auto registry_elapsed = Clock::now() - registry_start;

    const auto appx_start = Clock::now();
    // The packaged step writes into the same record map, and only after all four views have been
    // read.
    const PackagedCapture packaged = system.capture_packaged(records, cancellation);
    const auto appx_elapsed = Clock::now() - appx_start;

    PackageSourceInventory sources = worker.join();
    // Both the worker and the packaged step were handed the cancellation check; an inventory built
    // after a request is dropped instead of returned.
    if (util::is_cancellation_requested(cancellation)) return Unexpected(std::string(kWindowsInventoryCancelled));
    // This is measured from the capture's start, because the worker has been running since then.
    const auto sources_elapsed = Clock::now() - start;
    const std::uint64_t fact_count = sources.facts.size();

    const auto reconciliation_start = Clock::now();
    reconcile_package_source_facts(std::move(sources.facts), records);
    const auto reconciliation_elapsed = Clock::now() - reconciliation_start;
    // The registry check comes after reconciliation, so the worker is joined even when every view
    // failed; zero opened views still fails the whole capture.
    if (views_read == 0) return Unexpected(std::string(kWindowsRegistryUnavailable));

    PlatformApplicationInventory inventory;
    inventory.applications = collect_application_records(std::move(records));
    sort_application_records_by_name(inventory.applications);
    if (auto name = system.system_file_system()) {
        // Trimming and lowercasing turn " NTFS " into "ntfs", which the next check needs in order
        // to add "usn-journal".
        std::string lowered = util::ascii_lowercase(util::trim_white_space(*name));
        if (!lowered.empty()) inventory.file_systems.push_back(std::move(lowered));
    }
    if (!inventory.file_systems.empty() && inventory.file_systems.front() == "ntfs") {
        inventory.capabilities.emplace_back("usn-journal");
    }
    if (system.windows_search_present()) inventory.capabilities.emplace_back("windows-search");
    application_source_identifiers(sources.detected_sources, inventory.capabilities);
    DeveloperToolInventory tools = system.developer_tools(system.tool_names);
    inventory.tools = std::move(tools.tools);
    inventory.tools_complete = tools.complete;
    inventory.tool_names_searched = system.tool_names;
    inventory.system_version = windows_system_version(system.version_texts());
    // Applications are complete only when at least one view opened and every opened view also
    // completed, by count.
    inventory.applications_complete = views_read > 0 && views_read == views_complete;
    inventory.file_systems_complete = !inventory.file_systems.empty();
    // Capability completeness comes from the worker alone, not from the file-system or search
    // checks.
    inventory.capabilities_complete = sources.complete;
    SORRELBAY_LOG(log::Level::Info, kInventoryLogTarget,
                  log::Event("windows_application_inventory_ready")
                      .field("application_count", std::uint64_t{inventory.applications.size()})
                      .field("registry_view_count", views_read)
                      .field("registry_complete_view_count", views_complete)
                      .field("registry_elapsed_ms", whole_ms(registry_elapsed))
                      .field("appx_count", packaged.count)
                      .field("appx_complete", packaged.complete)
                      .field("appx_elapsed_ms", whole_ms(appx_elapsed))
                      .field("package_fact_count", fact_count)
                      .field("package_sources_elapsed_ms", whole_ms(sources_elapsed))
                      .field("reconciliation_elapsed_ms", whole_ms(reconciliation_elapsed))
                      .field("elapsed_ms", whole_ms(Clock::now() - start))
                      .text());
    return inventory;
}

}  // namespace sorrelbay::platform
