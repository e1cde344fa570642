/*
 * Cleans Conda's caches with Conda's own clean command, with a read of the dry-run report before
 * and after it. execute reads the report first to learn bytes and items. It returns the preview
 * for a dry run and stops when there is nothing to clean. Otherwise it runs the clean, reads the
 * report again and measures what is left. read_report and the result helpers come from
 * ReportCommandCleaner, which is built from kCondaTraits.
 */
#include "core/cleanup/cleaners/conda_cache_cleaner.hpp"

#include <array>

#include "core/cleanup/cleaners/conda_clean_report.hpp"
#include "base/logger.hpp"

namespace sorrelbay::core::cleanup {

namespace {

constexpr const char* kCondaLogTarget = "sorrelbay_core::cleanup::cleaners::conda_cache";
constexpr std::array<std::string_view, 2> kCondaExecutableNames{"conda", "conda.exe"};

// Handed to ReportCommandCleaner; among these values are read_conda_dry_run_report as the report
// reader and kCondaLogTarget.
constexpr ReportCleanerTraits kCondaTraits{
    "special.conda-cache",
    "conda-cache-v1-safe-metadata-tarballs-logs",
    RuleCategory::development,
    kCondaExecutableNames,
    "conda.clean-preview",
    read_conda_dry_run_report,
    kCondaLogTarget,
    "conda_cache_cleaner_failed",
};

}  // namespace

CondaCacheCleaner::CondaCacheCleaner(CommandRunner runner) : ReportCommandCleaner(kCondaTraits, std::move(runner)) {}

CleanupActionResult CondaCacheCleaner::execute(const PinnedExecutable& executable, bool dry_run,
                                               const util::CancellationCheck& cancellation) const {
    auto before = read_report(executable, cancellation);
    if (!before) {
        log_stage_failure("execute_preflight", before.error());
        return command_preflight_failed_result(rule_id());
    }
    if (dry_run) return command_previewed_result(rule_id(), before->bytes);
    // Both counts must be zero to stop here: a report with no package files can still list
    // index-cache or log files, which count as items with no bytes.
    if (before->bytes == 0 && before->items == 0) return command_nothing_to_clean_result(rule_id());

    auto cleaned = run_cleaner_command(runner(), "conda.clean", executable, cancellation);
    if (cleaned) {
        // The report of the clean itself is only checked to be a successful one.
        auto report = parse_conda_clean_report(cleaned->stdout_data);
        if (!report || !report->success) cleaned = Unexpected(CommandCleanerError::InvalidOutput);
    }
    if (!cleaned) {
        log_stage_failure("clean", cleaned.error());
        return command_execution_failed_result(rule_id(), before->bytes);
    }

    auto after = read_report(executable, cancellation);
    if (!after) {
        log_stage_failure("execute_verify", after.error());
        return command_verification_failed_result(rule_id(), before->bytes);
    }
    SORRELBAY_LOG(log::Level::Info, kCondaLogTarget,
                  log::Event("conda_cache_clean_completed")
                      .field("bytes_before", before->bytes)
                      .field("bytes_after", after->bytes)
                      .field("items_before", before->items)
                      .field("items_after", after->items)
                      .text());

    // The result is completed only when the second report shows no bytes and no items left;
    // anything else is partial with verificationFailed.
    if (after->bytes == 0 && after->items == 0) {
        auto result = command_cleaner_result(rule_id(), CleanupActionStatus::completed, std::nullopt);
        result.bytes_expected = before->bytes;
        result.released_bytes = before->bytes;
        result.affected_item_count = before->items;
        return result;
    }
    auto result = command_cleaner_result(rule_id(), CleanupActionStatus::partial, CleanupReasonCode::verificationFailed);
    result.bytes_expected = before->bytes;
    // Saturating, so a cache that grew between the two reports releases 0 rather than wrapping,
    // e.g. 500 bytes before and 700 after.
    result.released_bytes = saturating_difference(before->bytes, after->bytes);
    result.affected_item_count = saturating_difference(before->items, after->items);
    // A partial result always counts at least one failed item: 300 bytes left with 0 items still
    // gives a failed count of 1.
    result.failed_item_count = after->items == 0 ? 1 : after->items;
    return result;
}

}  // namespace sorrelbay::core::cleanup
