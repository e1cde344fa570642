/*
 * Implements the frame shared by the command-backed cleaners: error naming and mapping, the real
 * command runner, the turning of a preview into a scan row, and the builders of action results.
 * scan_row and apply both look the tool's executable up in the catalog first, and they call the
 * subclass's preview or execute only when it is found. ReportCommandCleaner's preview runs its
 * report command through run_cleaner_command and reads the output with the traits' reader. On any
 * failure it logs and falls back to a limited preview. Every result builder starts from
 * command_cleaner_result, so all of them carry the command action kind.
 */
#include "core/cleanup/cleaners/command_cleaner.hpp"

#include <chrono>

#include "base/logger.hpp"

namespace sorrelbay::core::cleanup {

// A value outside the enumerators falls past the switch and is named "CommandUnavailable".
std::string_view command_cleaner_error_name(CommandCleanerError error) noexcept {
    switch (error) {
        case CommandCleanerError::Cancelled: return "Cancelled";
        case CommandCleanerError::ExecutableChanged: return "ExecutableChanged";
        case CommandCleanerError::CommandUnavailable: return "CommandUnavailable";
        case CommandCleanerError::NonZeroExit: return "NonZeroExit";
        case CommandCleanerError::InvalidOutput: return "InvalidOutput";
    }
    return "CommandUnavailable";
}

// Only cancellation and a changed executable keep their meaning; every other runner error becomes
// CommandUnavailable.
CommandCleanerError map_controlled_command_error(platform::ControlledCommandError error) noexcept {
    switch (error) {
        case platform::ControlledCommandError::Cancelled: return CommandCleanerError::Cancelled;
        case platform::ControlledCommandError::ExecutableChanged: return CommandCleanerError::ExecutableChanged;
        default: return CommandCleanerError::CommandUnavailable;
    }
}

// The lambda captures nothing, so every copy of the runner behaves alike.
CommandRunner real_command_runner() {
    return [](const platform::ControlledCommand& command) { return platform::run_controlled_command(command); };
}

// A value outside the enumerators falls back to the custom group.
RuleGroup rule_group_of_category(RuleCategory category) noexcept {
    switch (category) {
        case RuleCategory::custom: return RuleGroup::custom;
        case RuleCategory::system: return RuleGroup::system;
        case RuleCategory::browser: return RuleGroup::browser;
        case RuleCategory::application: return RuleGroup::application;
        case RuleCategory::development: return RuleGroup::development;
        case RuleCategory::project: return RuleGroup::project;
        case RuleCategory::xcode: return RuleGroup::xcode;
        case RuleCategory::applicationOptimization: return RuleGroup::applicationOptimization;
        case RuleCategory::ai: return RuleGroup::ai;
        case RuleCategory::container: return RuleGroup::container;
    }
    return RuleGroup::custom;
}

// A negative span is clamped to 0 rather than cast to unsigned. The milliseconds are truncated, so
// 1.9 ms gives 1.
std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) noexcept {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Command rows are always recoverable and never selected by default or recommended. For example, a
// measured preview of 0 bytes and 0 items is clean and not selectable, while 0 bytes with 3 items
// is found and selectable.
RuleScanResult CommandCleaner::descriptor_row(const CommandCleanerPreview& preview) const {
    RuleScanResult row;
    row.rule_id = std::string(rule_id());
    row.category = rule_category();
    row.group = rule_group_of_category(row.category);
    row.risk = RuleRisk::recoverable;
    row.default_selected = false;
    row.recommended_selected = false;
    switch (preview.availability) {
        // Both unmeasured cases leave bytes and the file count at their defaults.
        case CommandCleanerAvailability::notApplicable:
            row.status = RuleScanStatus::notApplicable;
            row.available = false;
            row.selectable = false;
            break;
        // A limited row is shown as available but cannot be selected.
        case CommandCleanerAvailability::limited:
            row.status = RuleScanStatus::limited;
            row.available = true;
            row.selectable = false;
            break;
        case CommandCleanerAvailability::measured: {
            row.bytes = preview.bytes;
            row.file_count = preview.item_count;
            const bool nothing = preview.bytes == 0 && preview.item_count == 0;
            row.status = nothing ? RuleScanStatus::clean : RuleScanStatus::found;
            row.available = true;
            row.selectable = !nothing;
            break;
        }
    }
    // The elapsed time is carried whatever the availability.
    row.scan_elapsed_ms = preview.elapsed_ms;
    return row;
}

RuleScanResult CommandCleaner::scan_row(const applications::ApplicationInventory& catalog,
                                        const util::CancellationCheck& cancellation) const {
    const auto start = std::chrono::steady_clock::now();
    const auto executable = applications::find_tool_executable(catalog, executable_names());
    // When the tool is found, the row's time is the preview's own measure, not the time since
    // start.
    if (executable) return descriptor_row(preview(*executable, cancellation));
    CommandCleanerPreview absent;
    absent.elapsed_ms = elapsed_ms_since(start);
    // A complete catalog vouches that the tool is absent, giving notApplicable. Otherwise absence
    // is uncertain and the row is limited.
    absent.availability = applications::catalog_tool_list_complete(catalog) ? CommandCleanerAvailability::notApplicable
                                                                            : CommandCleanerAvailability::limited;
    return descriptor_row(absent);
}

CleanupActionResult CommandCleaner::apply(const applications::ApplicationInventory& catalog, bool dry_run,
                                          const util::CancellationCheck& cancellation) const {
    // The executable is looked up again here, so a tool removed since the scan yields
    // requiredToolUnavailable.
    const auto executable = applications::find_tool_executable(catalog, executable_names());
    if (!executable) return required_tool_unavailable_result(rule_id());
    return execute(*executable, dry_run, cancellation);
}

// The timing includes the report run. On failure the preview keeps its defaults, limited with zero
// counts.
CommandCleanerPreview ReportCommandCleaner::preview(const PinnedExecutable& executable,
                                                    const util::CancellationCheck& cancellation) const {
    const auto start = std::chrono::steady_clock::now();
    auto counts = read_report(executable, cancellation);
    CommandCleanerPreview preview;
    preview.elapsed_ms = elapsed_ms_since(start);
    if (!counts) {
        log_stage_failure("preview", counts.error());
        return preview;
    }
    preview.bytes = counts->bytes;
    preview.item_count = counts->items;
    preview.availability = CommandCleanerAvailability::measured;
    return preview;
}

Result<CommandCleanerCounts, CommandCleanerError> ReportCommandCleaner::read_report(
    const PinnedExecutable& executable, const util::CancellationCheck& cancellation) const {
    // runner_ is the injected runner, so tests can script the report without a real tool.
    auto output = run_cleaner_command(runner_, traits_.report_command_id, executable, cancellation);
    if (!output) return Unexpected(output.error());
    // Only standard output is read; an error from the traits' reader passes through as is.
    return traits_.read_report(output->stdout_data);
}

// The event holds only the stage and the error's variant name, never command output.
void ReportCommandCleaner::log_stage_failure(std::string_view stage, CommandCleanerError error) const {
    SORRELBAY_LOG(log::Level::Warn, traits_.log_target,
                  log::Event(traits_.failure_event)
                      .raw("stage", stage)
                      .raw("reason", command_cleaner_error_name(error))
                      .text());
}

Result<platform::ControlledCommandOutput, CommandCleanerError> run_cleaner_command(
    const CommandRunner& runner, std::string_view command_id, const PinnedExecutable& executable,
    const util::CancellationCheck& cancellation) {
    // An empty cancellation check is replaced by one that never cancels, and the command gets no
    // extra arguments.
    auto command = platform::build_known_controlled_command(command_id, executable, {},
                                                            cancellation ? cancellation : util::never_cancelled());
    // If the command cannot be built, nothing runs and the error is CommandUnavailable.
    if (!command) return Unexpected(CommandCleanerError::CommandUnavailable);
    auto output = runner(*command);
    if (!output) return Unexpected(map_controlled_command_error(output.error()));
    // A non-zero exit discards the output, even when it could be read.
    if (output->exit_code != 0) return Unexpected(CommandCleanerError::NonZeroExit);
    return std::move(*output);
}

// The base of every builder. Byte counts and the failed item count stay at their defaults unless
// the caller sets them.
CleanupActionResult command_cleaner_result(std::string_view rule_id, CleanupActionStatus status,
                                           std::optional<CleanupReasonCode> reason) {
    CleanupActionResult result;
    result.rule_id = std::string(rule_id);
    result.action_kind = CleanupActionKind::command;
    result.status = status;
    result.reason_code = reason;
    return result;
}

CleanupActionResult command_preflight_failed_result(std::string_view rule_id) {
    // A preflight failure counts as one failed item, with no bytes expected.
    auto result = command_cleaner_result(rule_id, CleanupActionStatus::failed, CleanupReasonCode::preflightFailed);
    result.failed_item_count = 1;
    return result;
}

// A dry run reports the expected bytes, with no reason code.
CleanupActionResult command_previewed_result(std::string_view rule_id, std::uint64_t bytes_expected) {
    auto result = command_cleaner_result(rule_id, CleanupActionStatus::previewed, std::nullopt);
    result.bytes_expected = bytes_expected;
    return result;
}

// Completed with no reason and no bytes, because the preview found nothing.
CleanupActionResult command_nothing_to_clean_result(std::string_view rule_id) {
    return command_cleaner_result(rule_id, CleanupActionStatus::completed, std::nullopt);
}

// Keeps the expected bytes so the caller sees what the failed run would have freed.
CleanupActionResult command_execution_failed_result(std::string_view rule_id, std::uint64_t bytes_expected) {
    auto result = command_cleaner_result(rule_id, CleanupActionStatus::failed, CleanupReasonCode::executionFailed);
    result.bytes_expected = bytes_expected;
    result.failed_item_count = 1;
    return result;
}

// Partial rather than failed: the command ran, but its effect could not be confirmed.
CleanupActionResult command_verification_failed_result(std::string_view rule_id, std::uint64_t bytes_expected) {
    auto result =
        command_cleaner_result(rule_id, CleanupActionStatus::partial, CleanupReasonCode::verificationFailed);
    result.bytes_expected = bytes_expected;
    result.failed_item_count = 1;
    return result;
}

// The tool's absence at apply time counts as one failed item.
CleanupActionResult required_tool_unavailable_result(std::string_view rule_id) {
    auto result =
        command_cleaner_result(rule_id, CleanupActionStatus::failed, CleanupReasonCode::requiredToolUnavailable);
    result.failed_item_count = 1;
    return result;
}

}  // namespace sorrelbay::core::cleanup
