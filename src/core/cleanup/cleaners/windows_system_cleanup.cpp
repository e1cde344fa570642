/*
 * Connects the platform disk-cleanup engine to the Windows system cleanup rules. Previews turn one
 * cached scan of every table kind into one row per rule in table order. A dry run estimates one
 * kind with a fresh scan, or with the previous-installations estimate. A real run executes the
 * kind and maps the engine's status to an action status and reason. The services bundle holds the
 * engine calls as callables, and system_windows_system_cleanup_services binds them to the
 * platform. Previous installations take separate elevated calls, whose errors are mapped by
 * whether anything may have changed.
 */
#include "core/cleanup/cleaners/windows_system_cleanup.hpp"

#include <array>
#include <optional>

#include "core/cleanup/cleaners/placeholder_row_groups.hpp"
#include "core/cleanup/cleaners/windows_system_cleanup_table.hpp"
#include "core/cleanup/contract/placeholder_rows.hpp"
#include "base/bounded_text.hpp"
#include "base/logger.hpp"
#include "platform/disk_cleanup_engine.hpp"
#include "platform/facade_previous_installations.hpp"

namespace sorrelbay::core::cleanup {

namespace {

using platform::DiskCleanupAvailability;
using platform::DiskCleanupKind;
using Status = platform::DiskCleanupExecutionStatus;

// Linear search of the table, which stores each kind as a uint8_t; nullptr when the table has no
// entry for the kind.
const WindowsSystemCleanupEntry* entry_of_kind(DiskCleanupKind kind) {
    for (const auto& entry : kWindowsSystemCleanups) {
        if (entry.kind == static_cast<std::uint8_t>(kind)) return &entry;
    }
    return nullptr;
}

// The action kind comes from the rule id, so a result's kind always agrees with
// windows_system_action_kind.
CleanupActionResult action_result(std::string_view rule_id, CleanupActionStatus status,
                                  std::optional<CleanupReasonCode> reason) {
    CleanupActionResult result;
    result.rule_id = std::string(rule_id);
    result.action_kind = windows_system_action_kind(rule_id);
    result.status = status;
    result.reason_code = reason;
    return result;
}

CleanupActionResult failed_record(std::string_view rule_id, CleanupActionStatus status, CleanupReasonCode reason) {
    CleanupActionResult result = action_result(rule_id, status, reason);
    result.failed_item_count = 1;
    return result;
}

// status starts as failed, and only the switch changes it. Partial and VerificationFailed both map
// to partial but carry different reasons. Byte and item counts are copied from the execution in
// every case.
CleanupActionResult result_of_execution(std::string_view rule_id, const platform::DiskCleanupExecution& execution) {
    CleanupActionStatus status = CleanupActionStatus::failed;
    std::optional<CleanupReasonCode> reason;
    switch (execution.status) {
        case Status::Completed: status = CleanupActionStatus::completed; break;
        case Status::Partial:
            status = CleanupActionStatus::partial;
            reason = CleanupReasonCode::itemsSkipped;
            break;
        case Status::VerificationFailed:
            status = CleanupActionStatus::partial;
            reason = CleanupReasonCode::verificationFailed;
            break;
        case Status::Failed:
            status = CleanupActionStatus::failed;
            reason = CleanupReasonCode::executionFailed;
            break;
        case Status::Cancelled:
            status = CleanupActionStatus::blocked;
            reason = CleanupReasonCode::cancelled;
            break;
    }
    CleanupActionResult result = action_result(rule_id, status, reason);
    result.bytes_expected = execution.bytes_expected;
    result.released_bytes = execution.released_bytes;
    result.affected_item_count = execution.affected_item_count;
    result.failed_item_count = execution.failed_item_count;
    return result;
}

// Cancelled by the user gives blocked. An error that could not have changed anything gives failed.
// Otherwise something may have been removed without being confirmed, so the result is partial with
// verificationFailed.
CleanupActionResult result_of_elevated_failure(std::string_view rule_id, const platform::PlatformError& error) {
    SORRELBAY_LOG(log::Level::Warn, kWindowsSystemCleanupLogTarget,
                  log::Event("windows_previous_installations_elevated_execution_failed")
                      .raw("code", platform::platform_error_code_name(error.code))
                      .field("mutation_possible", error.mutation_possible)
                      .field("error", util::bounded_text_of_string(error.message))
                      .text());
    if (error.code == platform::PlatformErrorCode::UserCancelled) {
        return failed_record(rule_id, CleanupActionStatus::blocked, CleanupReasonCode::cancelled);
    }
    if (!error.mutation_possible) {
        return failed_record(rule_id, CleanupActionStatus::failed, CleanupReasonCode::executionFailed);
    }
    return failed_record(rule_id, CleanupActionStatus::partial, CleanupReasonCode::verificationFailed);
}

// Previous installations use the elevated estimate, and every other kind a fresh scan of that one
// kind, taking its first estimate. A missing estimate or one that is not Ready fails the
// preflight. A successful preview carries bytes but no item count.
CleanupActionResult dry_run(const WindowsSystemCleanupServices& services, std::string_view rule_id,
                            DiskCleanupKind kind, const util::CancellationCheck& cancellation) {
    std::optional<platform::DiskCleanupEstimate> estimate;
    if (kind == DiskCleanupKind::PreviousInstallations) {
        if (auto elevated = services.estimate_previous_installations()) estimate = *elevated;
    } else {
        const std::array<DiskCleanupKind, 1> kinds{kind};
        const auto estimates = services.scan_fresh(kinds, cancellation);
        if (!estimates.empty()) estimate = estimates.front();
    }
    if (!estimate || estimate->availability != DiskCleanupAvailability::Ready) {
        return failed_record(rule_id, CleanupActionStatus::failed, CleanupReasonCode::preflightFailed);
    }
    CleanupActionResult result = action_result(rule_id, CleanupActionStatus::previewed, std::nullopt);
    result.bytes_expected = estimate->bytes;
    return result;
}

}  // namespace

// Every rule except the recycle bin runs as a command; the recycle bin is a delete.
CleanupActionKind windows_system_action_kind(std::string_view rule_id) noexcept {
    return rule_id_is_not_recycle_bin(rule_id) ? CleanupActionKind::command : CleanupActionKind::delete_;
}

WindowsSystemCleanupServices system_windows_system_cleanup_services() {
    WindowsSystemCleanupServices services;
    services.scan_cached = [](std::span<const DiskCleanupKind> kinds, const util::CancellationCheck& cancellation) {
        return platform::scan_disk_cleanup_kinds_cached(kinds, cancellation);
    };
    services.scan_fresh = [](std::span<const DiskCleanupKind> kinds, const util::CancellationCheck& cancellation) {
        return platform::scan_disk_cleanup_kinds_fresh(kinds, cancellation);
    };
    services.execute = platform::execute_disk_cleanup_kind;
    services.estimate_previous_installations = platform::platform_estimate_previous_installations;
    services.execute_previous_installations = platform::platform_execute_previous_installations;
    return services;
}

// A kind with no table entry gives no row. A Ready estimate counts as found when either bytes or
// items are nonzero: 0 bytes with 3 items gives found and selectable.
std::optional<RuleScanResult> build_windows_system_scan_row(const platform::DiskCleanupEstimate& estimate) {
    const auto* entry = entry_of_kind(estimate.kind);
    if (entry == nullptr) return std::nullopt;
    RuleScanResult row = placeholder_row(std::string(entry->rule_id), RuleCategory::system, RuleGroup::system);
    row.recommended_selected = entry->recommended_selected;
    row.bytes = estimate.bytes;
    row.file_count = estimate.item_count;
    row.scan_elapsed_ms = estimate.elapsed_ms;
    switch (estimate.availability) {
        case DiskCleanupAvailability::Ready: {
            const bool found = estimate.bytes != 0 || estimate.item_count != 0;
            row.status = found ? RuleScanStatus::found : RuleScanStatus::clean;
            row.available = true;
            row.selectable = found;
            break;
        }
        case DiskCleanupAvailability::NotApplicable:
            row.status = RuleScanStatus::notApplicable;
            row.available = false;
            row.selectable = false;
            break;
        case DiskCleanupAvailability::Limited:
            row.status = RuleScanStatus::limited;
            row.available = true;
            row.selectable = false;
            break;
        case DiskCleanupAvailability::ElevationRequired:
            row.status = RuleScanStatus::requiresElevation;
            row.available = true;
            row.selectable = false;
            break;
    }
    return row;
}

std::vector<RuleScanResult> preview_windows_system_cleanups(const WindowsSystemCleanupServices& services,
                                                            const util::CancellationCheck& cancellation) {
    // Kinds are listed in table order so that kinds[i] lines up with rows[i].
    std::array<DiskCleanupKind, kWindowsSystemCleanups.size()> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = static_cast<DiskCleanupKind>(kWindowsSystemCleanups[i].kind);
    const auto estimates = services.scan_cached(kinds, cancellation);

    // One row per rule in table order; a kind the engine left out keeps its placeholder row.
    std::vector<RuleScanResult> rows = windows_system_placeholder_group().fallback_rows();
    for (std::size_t i = 0; i < rows.size() && i < kinds.size(); ++i) {
        for (const auto& estimate : estimates) {
            if (estimate.kind != kinds[i]) continue;
            if (auto row = build_windows_system_scan_row(estimate)) rows[i] = std::move(*row);
        }
    }
    return rows;
}

CleanupActionResult execute_windows_system_cleanup(const WindowsSystemCleanupServices& services,
                                                   std::string_view rule_id, bool dry_run_only,
                                                   const util::CancelFlag& cancel_flag) {
    // An unknown rule id fails before any cancellation check or engine call.
    const auto* entry = find_windows_system_cleanup(rule_id);
    if (entry == nullptr) {
        return failed_record(rule_id, CleanupActionStatus::failed, CleanupReasonCode::cleanerUnavailable);
    }
    // A flag already set blocks the call before any scan or command starts.
    if (cancel_flag && cancel_flag->load(std::memory_order_acquire)) {
        return failed_record(rule_id, CleanupActionStatus::blocked, CleanupReasonCode::cancelled);
    }
    // Without a flag the engine gets a check that never cancels.
    const util::CancellationCheck cancellation =
        cancel_flag ? util::cancellation_from_flag(cancel_flag) : util::never_cancelled();
    const auto kind = static_cast<DiskCleanupKind>(entry->kind);
    // A dry run returns here, so no execution path is reached.
    if (dry_run_only) return dry_run(services, rule_id, kind, cancellation);
    if (kind == DiskCleanupKind::PreviousInstallations) {
        auto execution = services.execute_previous_installations(cancellation);
        if (!execution) return result_of_elevated_failure(rule_id, execution.error());
        return result_of_execution(rule_id, *execution);
    }
    return result_of_execution(rule_id, services.execute(kind, cancellation));
}

}  // namespace sorrelbay::core::cleanup
