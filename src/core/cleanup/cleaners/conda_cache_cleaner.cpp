#include "core/cleanup/cleaners/conda_cache_cleaner.hpp"

#include <array>
#include <chrono>

#include "core/cleanup/cleaners/conda_clean_report.hpp"
#include "base/logger.hpp"

namespace sorrelbay::core::cleanup {

namespace {

constexpr std::array<std::string_view, 2> kExecutableNames{"conda", "conda.exe"};

void log_stage_failure(std::string_view stage, CommandCleanerError error) {
    SORRELBAY_LOG(log::Level::Warn, kCondaCacheLogTarget,
                  log::Event("conda_cache_cleaner_failed")
                      .raw("stage", stage)
                      .raw("reason", command_cleaner_error_name(error))
                      .text());
}

}  // namespace

std::span<const std::string_view> CondaCacheCleaner::executable_names() const { return kExecutableNames; }

Result<CommandCleanerCounts, CommandCleanerError> CondaCacheCleaner::read_dry_run(
    const PinnedExecutable& executable, const util::CancellationCheck& cancellation) const {
    auto output = run_cleaner_command(runner_, "conda.clean-preview", executable, cancellation);
    if (!output) return Unexpected(output.error());
    return read_conda_dry_run_report(output->stdout_data);
}

CommandCleanerPreview CondaCacheCleaner::preview(const PinnedExecutable& executable,
                                                 const util::CancellationCheck& cancellation) const {
    return preview_from_tool_counts([&] { return read_dry_run(executable, cancellation); },
                                    [](CommandCleanerError error) { log_stage_failure("preview", error); });
}

CleanupActionResult CondaCacheCleaner::execute(const PinnedExecutable& executable, bool dry_run,
                                               const util::CancellationCheck& cancellation) const {
    auto before = read_dry_run(executable, cancellation);
    if (!before) {
        log_stage_failure("execute_preflight", before.error());
        return command_preflight_failed_result(rule_id());
    }
    if (dry_run) return command_previewed_result(rule_id(), before->bytes);
    if (before->bytes == 0 && before->items == 0) return command_nothing_to_clean_result(rule_id());

    auto cleaned = run_cleaner_command(runner_, "conda.clean", executable, cancellation);
    if (cleaned) {
        // The report of the clean itself is only checked to be a successful one.
        auto report = parse_conda_clean_report(cleaned->stdout_data);
        if (!report || !report->success) cleaned = Unexpected(CommandCleanerError::InvalidOutput);
    }
    if (!cleaned) {
        log_stage_failure("clean", cleaned.error());
        return command_execution_failed_result(rule_id(), before->bytes);
    }

    auto after = read_dry_run(executable, cancellation);
    if (!after) {
        log_stage_failure("execute_verify", after.error());
        return command_verification_failed_result(rule_id(), before->bytes);
    }
    SORRELBAY_LOG(log::Level::Info, kCondaCacheLogTarget,
                  log::Event("conda_cache_clean_completed")
                      .field("bytes_before", before->bytes)
                      .field("bytes_after", after->bytes)
                      .field("items_before", before->items)
                      .field("items_after", after->items)
                      .text());

    if (after->bytes == 0 && after->items == 0) {
        auto result = command_cleaner_result(rule_id(), CleanupActionStatus::completed, std::nullopt);
        result.bytes_expected = before->bytes;
        result.released_bytes = before->bytes;
        result.affected_item_count = before->items;
        return result;
    }
    auto result = command_cleaner_result(rule_id(), CleanupActionStatus::partial, CleanupReasonCode::verificationFailed);
    result.bytes_expected = before->bytes;
    result.released_bytes = saturating_difference(before->bytes, after->bytes);
    result.affected_item_count = saturating_difference(before->items, after->items);
    result.failed_item_count = after->items == 0 ? 1 : after->items;
    return result;
}

}  // namespace sorrelbay::core::cleanup
