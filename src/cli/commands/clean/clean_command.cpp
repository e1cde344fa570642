/*
 * Runs the clean command: a read-only scan and its rendered report, then, only with --apply, rule
 * selection, confirmation and execution. run_clean_command drives the whole path. It calls
 * run_scan, then select_rules_for_apply, then confirm_apply (only in the human format without
 * --yes or --dry-run), then run_apply. Every successful path ends in command_result, which turns a
 * JSON serialization failure into a CliError. run_scan and run_apply each mark the operation kind
 * on the shared interrupt state for the length of the call, so an interrupt cancels the operation
 * that is running. In machine formats nothing reaches the streams before the final result.
 */
#include "cli/commands/clean/clean_command.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cli/commands/clean/confirmation.hpp"
#include "cli/commands/clean/rule_selection.hpp"
#include "cli/output/human_quantities.hpp"
#include "cli/output/scan_report.hpp"
#include "cli/progress/execution_progress_printer.hpp"
#include "cli/progress/scan_progress_printer.hpp"
#include "core/history/operation_record_json.hpp"

namespace sorrelbay::cli {

namespace {

using core::cleanup::CleanupExecutionResult;
using core::cleanup::CleanupScanResult;
using core::cleanup::JsonFieldResult;
using core::cleanup::JsonResult;

// Command names put into the result; "clean.scan" is used only when --apply is absent.
constexpr std::string_view kScanCommand = "clean.scan";
constexpr std::string_view kApplyCommand = "clean.apply";

// The lambda captures the services by reference, so the writer must not outlive the services
// object it was made from.
ProgressWriter progress_writer(const CleanCommandServices& services) {
    return [&services](std::string_view text) { services.write(OutputStream::Stderr, text); };
}

ProgressOptions progress_options(const CommandContext& context, const CleanCommandServices& services) {
    return make_progress_options(context.format, context.show_progress, context.include_full_paths,
                                 services.stderr_is_terminal);
}

core::CoreResult<CleanupScanResult> run_scan(const CleanArgs& args, const CommandContext& context,
                                             const CleanCommandServices& services) {
    // The guard clears the marked kind in its destructor, so the kind stays marked only while the
    // scan runs.
    const OperationKindGuard mark = enter_operation_kind(context.interrupt, core::OperationKind::cleanup_scan);
    const ProgressOptions options = progress_options(context, services);
    const ProgressWriter write = progress_writer(services);
    // Whether the notice left a progress line is handed to the printer, so the printer continues
    // that line instead of starting another.
    const bool line_active = show_scan_notice(options, write);
    // The scan owns the printer; its end erases a live progress line before the report.
    return services.run_scan(args.deep_project_discovery,
                             std::make_unique<ScanProgressPrinter>(options, line_active, write));
}

core::CoreResult<CleanupExecutionResult> run_apply(core::cleanup::CleanupExecutionRequest request,
                                                   const CommandContext& context,
                                                   const CleanCommandServices& services) {
    const OperationKindGuard mark = enter_operation_kind(context.interrupt, core::OperationKind::cleanup);
    const ProgressOptions options = progress_options(context, services);
    ExecutionProgressPrinter printer(options, progress_writer(services));
    // The cleanup notice goes only to human output; machine formats get no text before the result.
    if (options.format == OutputFormat::Human) printer.write_terminal_progress_line(kCleanupNotice);
    // The state is copied into the check; copies share one cancel flag, so the check sees
    // interrupts that arrive during execution.
    const InterruptState interrupt = context.interrupt;
    auto result = services.execute(std::move(request), printer, [interrupt] { return interrupt.cancel_requested(); });
    // Cleared whether the execution succeeded or failed, so the caller's next output starts on a
    // clean line.
    printer.clear_execution_progress_line();
    return result;
}

CommandOutcome command_result(std::string_view command, JsonResult<nlohmann::json> data, std::string human_text,
                              std::uint8_t exit_code) {
    // A serialization failure discards the human text and fails with kExitFailure, whatever exit
    // code was asked for.
    if (!data) {
        return Unexpected(CliError{"failed to serialize CLI result: " + data.error().message, kExitFailure});
    }
    return CommandResult{std::string(command), std::move(data).value(), std::move(human_text), exit_code};
}

// The data of "clean.apply"; "cleanup" is null without an execution result, "cancelled" is there
// only when the user declined.
JsonResult<nlohmann::json> apply_data(const CleanupScanResult& scan, CleanupSelection selection,
                                      const std::vector<SelectedRule>& selected,
                                      const CleanupExecutionResult* cleanup, bool declined) {
    // Members are added in the order scan, selection, selectedRuleIds, selectedBytes, cleanup,
    // cancelled; the first helper that fails returns its error and no partial object is returned.
    nlohmann::json data = nlohmann::json::object();
    std::vector<std::string> ids;
    ids.reserve(selected.size());
    for (const auto& rule : selected) ids.push_back(rule.rule_id);
    JsonFieldResult r;
    if (!(r = core::cleanup::insert_json_member(data, "scan", core::cleanup::serialize_scan_result(scan)))) {
        return Unexpected(r.error());
    }
    if (!(r = core::cleanup::serialize_string_field(data, "selection", cleanup_selection_name(selection)))) {
        return Unexpected(r.error());
    }
    if (!(r = core::cleanup::serialize_string_list_field(data, "selectedRuleIds", ids))) return Unexpected(r.error());
    if (!(r = core::cleanup::serialize_u64_field(data, "selectedBytes", selected_bytes(selected)))) {
        return Unexpected(r.error());
    }
    // Starts as JSON null, so "cleanup" is always present, null for an empty selection or a
    // declined prompt.
    JsonResult<nlohmann::json> cleanup_value = nlohmann::json(nullptr);
    if (cleanup) {
        cleanup_value = core::cleanup::serialize_execution_result(*cleanup, core::history::operation_record_serializer());
    }
    if (!(r = core::cleanup::insert_json_member(data, "cleanup", std::move(cleanup_value)))) {
        return Unexpected(r.error());
    }
    // The short-circuit adds "cancelled" only when declined; otherwise the member is absent, not
    // false.
    if (declined && !(r = core::cleanup::serialize_bool_field(data, "cancelled", true))) return Unexpected(r.error());
    return data;
}

// For example, a dry run with three previewed actions and two failures gives "Dry run completed:
// <size> selected, 3 item(s) passed preflight, 2 item(s) skipped or failed.", where the size is
// that of the selected rows, not released bytes.
std::string finished_apply_text(const CleanupExecutionResult& result, std::uint64_t selected) {
    std::string text;
    if (result.dry_run) {
        // A previewed action affects nothing, so its count is no measure here: the line counts the
        // selected items that were previewed, the unit of the selected-items line.
        const auto previewed = std::count_if(result.actions.begin(), result.actions.end(), [](const auto& action) {
            return action.status == core::cleanup::CleanupActionStatus::previewed;
        });
        text.append("Dry run completed: ").append(format_byte_size(selected)).append(" selected, ");
        text.append(std::to_string(previewed)).append(" item(s) passed preflight, ");
    } else {
        // A real apply reports released bytes and affected items from the execution result, not
        // the selected size.
        text.append("Cleanup completed: ").append(format_byte_size(result.released_bytes)).append(" removed, ");
        text.append(std::to_string(result.affected_item_count)).append(" item(s) affected, ");
    }
    text.append(std::to_string(result.failed_item_count)).append(" item(s) skipped or failed.");
    return text;
}

}  // namespace

CommandOutcome run_clean_command(const CleanArgs& args, const CommandContext& context,
                                 const CleanCommandServices& services) {
    // A scan failure ends the command before any report is rendered or written.
    auto scan = run_scan(args, context, services);
    if (!scan) return Unexpected(cli_error_from_core_error(std::move(scan).error()));
    // Built in every format, also when it is not printed.
    const std::string report =
        render_scan_report(*scan, context.use_color, args.details, context.include_full_paths);

    // Without --apply the data is the bare scan result and the exit code is success; selection is
    // never computed.
    if (!args.apply) {
        return command_result(kScanCommand, core::cleanup::serialize_scan_result(*scan),
                              report + "\n\nNo files changed.", kExitSuccess);
    }

    // Without --selection, only recommended rows are taken.
    const CleanupSelection selection = args.selection.value_or(CleanupSelection::Recommended);
    const std::string_view word = cleanup_selection_name(selection);
    const std::vector<SelectedRule> selected = select_rules_for_apply(scan->rules, selection);
    const std::uint64_t bytes = selected_bytes(selected);

    // An empty selection succeeds at once: no prompt, no execution, and "cleanup" is null in the
    // data.
    if (selected.empty()) {
        std::string text = report + "\n\nNo " + std::string(word) +
                           " cleanup items are currently available. No files changed.";
        return command_result(kApplyCommand, apply_data(*scan, selection, selected, nullptr, false), std::move(text),
                              kExitSuccess);
    }

    // Either flag skips the prompt; a dry run needs no confirmation because nothing is deleted.
    const bool confirmed_beforehand = args.dry_run || args.yes;
    if (context.format != OutputFormat::Human) {
        // No prompt in a machine format, and nothing printed before the final report.
        if (!confirmed_beforehand) {
            // Machine formats cannot prompt, so an unconfirmed apply fails with
            // kExitConfirmationUnavailable before anything is executed.
            return Unexpected(CliError{std::string(kNonInteractiveApplyMessage), kExitConfirmationUnavailable});
        }
    } else {
        // In human format the report goes to stdout before the prompt, and the selection summary
        // goes to stderr, where the prompt also appears.
        services.write(OutputStream::Stdout, report + "\n");
        services.write(OutputStream::Stderr, "\nSelected " + std::to_string(selected.size()) + " item(s), " +
                                                 format_byte_size(bytes) + " using the " + std::string(word) +
                                                 " selection.\n");
        if (!confirmed_beforehand) {
            // An error here (stdin not a terminal, or a failed write or read) is returned as is.
            auto accepted = confirm_apply(selection, selected.size(), bytes, services);
            if (!accepted) return Unexpected(std::move(accepted).error());
            // A declined prompt exits with kExitCancelled and records "cancelled": true, with no
            // execution.
            if (!*accepted) {
                return command_result(kApplyCommand, apply_data(*scan, selection, selected, nullptr, true),
                                      "Cleanup cancelled. No files changed.", kExitCancelled);
            }
        }
    }

    // Rule ids keep the scan's order from select_rules_for_apply.
    core::cleanup::CleanupExecutionRequest request;
    request.selected_rule_ids.reserve(selected.size());
    for (const auto& rule : selected) request.selected_rule_ids.push_back(rule.rule_id);
    request.dry_run = args.dry_run;

    // An execution error is mapped to a CLI error, and no summary or data is produced.
    auto executed = run_apply(std::move(request), context, services);
    if (!executed) return Unexpected(cli_error_from_core_error(std::move(executed).error()));

    // Read once, after the apply: an interrupt wins over failed items.
    std::uint8_t exit_code = kExitSuccess;
    if (context.interrupt.cancel_requested()) {
        exit_code = kExitCancelled;
    } else if (executed->failed_item_count != 0) {
        exit_code = kExitFailedItems;
    }
    // The summary uses the selected bytes computed before execution, which only the dry-run text
    // prints.
    return command_result(kApplyCommand, apply_data(*scan, selection, selected, &*executed, false),
                          finished_apply_text(*executed, bytes), exit_code);
}

}  // namespace sorrelbay::cli
