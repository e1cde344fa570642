/*
 * Runs one whole cleanup scan as a fixed sequence. It admits the operation, builds exclusions,
 * starts the process snapshot, reads the system volume, resolves and compiles the rules, evaluates
 * applicability and compiles the scan plan. It then starts the cleaner preview thread, runs the
 * file-system scheduler, joins the snapshot and the preview, and assembles the result. A shared
 * reporter and cancel flag tie the threads together; the scan is checked for cancellation after
 * the file-system scan and again after the joins. Custom rules publish a session with their empty
 * directories before the operation is marked completed. Any failure returns early, with the
 * snapshot worker detached and the preview stopped by their destructors.
 */
#include "core/cleanup/scan/scan_driver.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "core/applications/catalog_capture.hpp"
#include "core/cleanup/contract/special_cleaner_registry.hpp"
#include "core/cleanup/scan/custom_session.hpp"
#include "core/cleanup/requests/exclusions.hpp"
#include "core/cleanup/requests/recorded_directories.hpp"
#include "core/cleanup/rules/applicability.hpp"
#include "core/cleanup/rules/custom_rules.hpp"
#include "core/cleanup/rules/scan_plan.hpp"
#include "core/cleanup/scan/scan_result_assembly.hpp"
#include "core/cleanup/scan/scan_scheduler.hpp"
#include "core/cleanup/scan/scan_worker_plan.hpp"
#include "core/shared/operation_coordinator.hpp"
#include "core/shared/path_text.hpp"
#include "base/bounded_text.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "base/unix_time.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/facade_paths.hpp"
#include "platform/facade_walks.hpp"
#include "core/cleanup/scan/scan_log_target.hpp"
#include "base/elapsed_ms.hpp"

namespace sorrelbay::core::cleanup {

namespace {

using Clock = std::chrono::steady_clock;

// Every driver failure here is classed as unavailable; cancellation gets its own class elsewhere.
CoreError scan_error(std::string message) { return CoreError(std::move(message), CoreErrorCode::Unavailable); }

}  // namespace

ScanDriverServices default_scan_driver_services() {
    ScanDriverServices services;
    services.capture_application_catalog = [] { return applications::capture_application_catalog_uncancellable(); };
    // The explicit return type lets the lambda convert to the service's function type.
    services.capture_process_index = []() -> Result<rules::RunningProcessIndex, std::string> {
        return applications::capture_running_process_index_uncancellable();
    };
    services.system_volume = [] { return platform::platform_system_volume(); };
    services.list_volumes = [] { return platform::platform_list_volumes(); };
    services.processor_count = [] { return std::uint64_t{platform::processor_count()}; };
    services.assemble_rules = [](const std::vector<CustomCleanupRule>& active, bool include_standard) {
        return rules::assemble_cleanup_rules(active, include_standard);
    };
    services.preview = [](const CleanerGroupPreviewInput& input) { return preview_cleaner_groups(input); };
    return services;
}

CoreResult<CleanupScanResult> run_cleanup_scan(std::vector<std::string> project_roots, bool deep_project_discovery,
                                               std::vector<CustomCleanupRule> custom_rules,
                                               bool include_standard_rules, std::vector<std::string> excluded_paths,
                                               std::unique_ptr<ScanProgressSink> progress_sink) {
    // Forwards to the overload below with the platform services.
    return run_cleanup_scan(std::move(project_roots), deep_project_discovery, std::move(custom_rules),
                            include_standard_rules, std::move(excluded_paths), std::move(progress_sink),
                            default_scan_driver_services());
}

CoreResult<CleanupScanResult> run_cleanup_scan(std::vector<std::string> project_roots, bool deep_project_discovery,
                                               std::vector<CustomCleanupRule> custom_rules,
                                               bool include_standard_rules, std::vector<std::string> excluded_paths,
                                               std::unique_ptr<ScanProgressSink> progress_sink,
                                               const ScanDriverServices& services) {
    // Admit the operation; its ticket is finished last, as this function returns.
    auto ticket = begin_operation(OperationKind::cleanup_scan);
    // If the operation is not admitted, nothing starts.
    if (!ticket) return Unexpected(std::move(ticket.error()));
    const std::uint64_t operation_id = ticket->operation_id();
    // The same flag reaches the preview thread and the scheduler.
    const util::CancelFlag cancel = share_cancel_flag(*ticket);

    // Exclusions: they reach only the cleaner preview.
    std::vector<std::string> exclusion_input = include_standard_rules ? std::move(excluded_paths)
                                                                      : std::vector<std::string>{};
    // An invalid exclusion list fails the whole scan before any work starts.
    auto exclusions = build_exclusion_policy(exclusion_input);
    if (!exclusions) return Unexpected(std::move(exclusions.error()));
    // Logged only when exclusions were actually given.
    if (!exclusion_input.empty()) {
        SORRELBAY_LOG(log::Level::Info, kScanTarget,
                      log::Event("cleanup_scan_exclusion_policy")
                          .field("operation_id", operation_id)
                          .raw("scope", "projectArtifactsOnly")
                          .field("excluded_path_count", static_cast<std::uint64_t>(exclusion_input.size()))
                          .text());
    }
    // The rule workers measure without exclusions; the scan's own clock starts here.
    const CleanupExclusions worker_exclusions;
    // Captured by input.scan_elapsed_ms, so the total is read when assembly calls it.
    const auto scan_clock = Clock::now();

    // Process snapshot: it runs alongside everything up to the file-system scan.
    std::unique_ptr<ProcessSnapshotWorker> snapshot;
    // Without standard rules or a capture service the slot stays null, and every join returns
    // none.
    if (include_standard_rules && services.capture_process_index) {
        snapshot = std::make_unique<ProcessSnapshotWorker>(services.capture_process_index);
    }

    // The system volume, for the disk summary.
    auto volume = services.system_volume();
    // An early return here leaves the snapshot worker to finish detached.
    if (!volume) return Unexpected(scan_error(volume.error().text()));
    DiskSummary disk{volume->name, volume->mount_point, volume->total_bytes, volume->available_bytes,
                     volume->used_bytes};

    // Custom rules: their roots resolved; rules whose root is missing are dropped and counted.
    auto resolution = rules::resolve_custom_rule_roots(custom_rules);
    if (!resolution) return Unexpected(scan_error(std::move(resolution.error())));
    // Only a nonzero count of missing roots is logged; the scan goes on with the active rules.
    if (resolution->missing_root_count != 0) {
        SORRELBAY_LOG(log::Level::Warn, kScanTarget,
                      log::Event("custom_cleanup_scan_roots_skipped")
                          .field("operation_id", operation_id)
                          .field("requested_rule_count", static_cast<std::uint64_t>(custom_rules.size()))
                          .field("active_rule_count", static_cast<std::uint64_t>(resolution->active_rules.size()))
                          .field("missing_root_count", static_cast<std::uint64_t>(resolution->missing_root_count))
                          .raw("reason", "notFound")
                          .text());
    }

    // The rule set: the standard catalog (when asked for) and the custom rules, compiled.
    auto compiled = services.assemble_rules(resolution->active_rules, include_standard_rules);
    if (!compiled) return Unexpected(scan_error(std::move(compiled.error())));

    // Applicability: the application catalog, and the process index when some rule probes processes.
    const auto applicability_clock = Clock::now();
    // Without standard rules the catalog is empty, and it is also empty when no capture service is
    // set.
    const rules::ApplicationInventory catalog = include_standard_rules && services.capture_application_catalog
                                                  ? services.capture_application_catalog()
                                                  : applications::empty_application_catalog();
    std::optional<rules::RunningProcessIndex> process_index;
    // The snapshot is joined here only when some rule probes processes; otherwise it keeps running
    // until after the file-system scan.
    if (std::any_of(compiled->begin(), compiled->end(),
                    [](const auto& rule) { return rules::rule_applicability_uses_process_probe(rule); })) {
        process_index = join_process_snapshot_worker(snapshot);
    }
    std::vector<bool> applicable;
    applicable.reserve(compiled->size());
    for (const auto& rule : *compiled) {
        // Any outcome other than Fails counts as applicable, so a rule is left out only when it
        // fails.
        applicable.push_back(rules::evaluate_rule_applicability(catalog, rule, process_index ? &*process_index : nullptr) !=
                             rules::ApplicabilityOutcome::Fails);
    }

    // Volumes and the scan plan.
    std::vector<platform::VolumeInfo> volumes;
    // A failed volume listing is logged, and planning goes on with no mount points.
    if (auto listed = services.list_volumes()) {
        volumes = std::move(*listed);
    } else {
        SORRELBAY_LOG(log::Level::Warn, kScanTarget,
                      log::Event("scan_plan_volume_inventory_failed")
                          .field("error", util::truncate_characters_with_marker(listed.error().text(), util::kBoundedTextMaxCharacters))
                          .text());
    }
    std::vector<std::filesystem::path> mount_points;
    mount_points.reserve(volumes.size());
    for (const auto& v : volumes) mount_points.emplace_back(v.mount_point);
    // compiled is moved into the plan and not used again.
    auto plan = rules::compile_scan_plan(std::move(*compiled), applicable, mount_points);
    if (!plan) return Unexpected(scan_error(std::move(plan.error())));
    // Applicability and planning end here.
    const std::uint64_t applicability_elapsed_ms = util::elapsed_ms_since(applicability_clock);

    // Progress: one step per planned rule and per special cleaner.
    std::uint64_t total_steps = plan->rule_count();
    // The saturating add keeps the step count from wrapping.
    if (include_standard_rules) total_steps = util::saturating_add(total_steps, count_special_cleaner_rules());
    // Shared because the preview thread holds its own reference.
    auto reporter = std::make_shared<ScanProgressReporter>(operation_id, std::move(progress_sink), total_steps);

    // Cleaner preview on its own thread. Declared after the reporter, so an early return stops and
    // waits for it first.
    CleanerPreviewWorker preview = [&] {
        if (!include_standard_rules) return CleanerPreviewWorker::inactive();
        CleanerPreviewInputs inputs;
        // The cleaners find their tools in the catalog this scan captured; the thread keeps a copy.
        inputs.catalog = std::make_shared<const rules::ApplicationInventory>(catalog);
        inputs.project_roots = std::move(project_roots);
        inputs.deep_discovery = deep_project_discovery;
        inputs.exclusions = *exclusions;
        inputs.cancel = cancel;
        inputs.reporter = reporter;
        // A preview service, when set, replaces the default spawn.
        return services.preview ? CleanerPreviewWorker::spawn(std::move(inputs), services.preview)
                                : CleanerPreviewWorker::spawn(std::move(inputs));
    }();

    // Worker count: the processor budget spread over the plan's device classes.
    const std::uint64_t budget = scan_processor_budget(services.processor_count ? services.processor_count() : 0);
    // The worker count comes from the budget, the plan and the listed volumes.
    const auto worker_plan = plan_scan_worker_count(*plan, volumes, budget);
    SORRELBAY_LOG(log::Level::Info, kScanTarget,
                  log::Event("cleanup_scan_scheduler_configured")
                      .field("worker_count", worker_plan.worker_count)
                      .field("available_worker_count", budget)
                      .raw("device_classes", worker_plan.device_classes)
                      .text());

    // File-system scan. A cancellation seen by the scheduler is the user's: it keeps the cancelled
    // class.
    const auto filesystem_clock = Clock::now();
    // The scheduler runs with the empty worker_exclusions; the user's exclusions went only to the
    // preview.
    auto measurements = run_scan_scheduler(*plan, *reporter, cancel, worker_plan.worker_count, worker_exclusions);
    if (!measurements) {
        // Only the exact kScanCancelled text maps to Cancelled; every other error maps to
        // unavailable.
        if (measurements.error() == kScanCancelled) {
            return Unexpected(CoreError(std::string(kScanCancelled), CoreErrorCode::Cancelled));
        }
        return Unexpected(scan_error(std::move(measurements.error())));
    }
    const std::uint64_t filesystem_scan_elapsed_ms = util::elapsed_ms_since(filesystem_clock);

    // Rules that needed no file-system work complete their progress steps; the plan is logged.
    for (const std::uint64_t index : plan->completed_without_io) {
        const auto& roots = plan->rules[index].roots;
        // A rule with no roots completes its step at "/"; each such step adds 0 bytes.
        reporter->complete_step(roots.empty() ? std::filesystem::path("/") : roots.front(), 0);
    }
    rules::log_scan_plan_compiled(*plan);

    // Cancellation check after the file-system scan.
    if (auto ok = ensure_operation_not_cancelled(*ticket); !ok) return Unexpected(std::move(ok.error()));

    // Join the process snapshot (if not joined yet) and the cleaner preview; its rows complete
    // their progress steps.
    const auto snapshot_clock = Clock::now();
    // If the index was already taken at the applicability step, this is skipped. Even an
    // already-empty slot returns at once, so the timing below is then near zero.
    if (!process_index) process_index = join_process_snapshot_worker(snapshot);
    const std::uint64_t process_snapshot_wait_ms = util::elapsed_ms_since(snapshot_clock);
    // Waits for the preview; its rows and timings feed the assembly below.
    auto cleaner = preview.join();
    const std::filesystem::path drive_root = platform::platform_system_drive_root();
    // Each cleaner row completes one step with its bytes, at the system drive root.
    for (const auto& row : cleaner.rows) reporter->complete_step(drive_root, row.bytes);

    // Cancellation check after the joins.
    if (auto ok = ensure_operation_not_cancelled(*ticket); !ok) return Unexpected(std::move(ok.error()));

    // Assemble the result rows and totals.
    ScanAssemblyInput input;
    input.operation_id = operation_id;
    input.rules = plan->rules;
    // Points into measurements, which lives until this function returns.
    input.measurements = &*measurements;
    input.applicable = applicable;
    input.process_index = process_index ? &*process_index : nullptr;
    input.catalog = &catalog;
    input.cleaner_rows = std::move(cleaner.rows);
    input.disk = std::move(disk);
    input.missing_custom_root_count = resolution->missing_root_count;
    input.custom_rule_count = custom_rules.size();
    input.include_standard_rules = include_standard_rules;
    input.applicability_elapsed_ms = applicability_elapsed_ms;
    input.filesystem_scan_elapsed_ms = filesystem_scan_elapsed_ms;
    input.cleaner_wall_elapsed_ms = cleaner.worker_elapsed_ms;
    input.cleaner_wait_ms = cleaner.wait_ms;
    input.process_snapshot_wait_ms = process_snapshot_wait_ms;
    // Passed as a function so the total is measured when assembly reads it, not here.
    input.scan_elapsed_ms = [scan_clock] { return util::elapsed_ms_since(scan_clock); };
    CleanupScanResult result = assemble_scan_result(std::move(input));

    // Final progress.
    reporter->report_final_progress(drive_root);

    // Custom rules: the scan session (with the empty directories each rule found) is published for
    // the apply.
    if (!custom_rules.empty()) {
        // Keyed by rule id, with each path turned into display text.
        RecordedDirectoryMap recorded;
        for (std::size_t i = 0; i < plan->rules.size(); ++i) {
            // empty_directories is indexed like plan->rules.
            const auto& empties = measurements->empty_directories[i];
            if (empties.empty()) continue;
            auto& entry = recorded[plan->rules[i].id];
            for (const auto& [path, identity] : empties) {
                entry.emplace(display_path_text(path), RecordedDirectoryIdentity{identity.volume_serial,
                                                                                 identity.file_index});
            }
        }
        // A publish failure fails the whole scan, although the result is already assembled.
        auto scan_id = publish_custom_session(custom_rules, resolution->active_rules, include_standard_rules,
                                              exclusion_input, std::move(recorded));
        if (!scan_id) return Unexpected(scan_error(std::move(scan_id.error())));
        result.custom_scan_id = *scan_id;
    }

    // Complete the operation and stamp the result.
    mark_operation_completed(*ticket);
    // Stamped only after the operation is marked completed.
    result.scanned_at_ms = util::now_unix_ms();
    return result;
}

}  // namespace sorrelbay::core::cleanup
