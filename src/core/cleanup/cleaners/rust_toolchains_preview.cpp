/*
 * Builds the one scan row of the rust-toolchain rule for a preview. When no pinned rustup
 * executable exists, or its home is missing, the row is decided without running anything.
 * Otherwise candidates are collected, with the measurement callbacks passed through, and they are
 * summed into one row; a listing failure gives a limited row instead. Every exit goes through
 * finish, which stamps the elapsed time.
 */
#include <chrono>

#include "core/cleanup/cleaners/rust_toolchains.hpp"
#include "base/logger.hpp"
#include "base/saturating.hpp"
#include "platform/facade_paths.hpp"

namespace sorrelbay::core::cleanup::cleaners::rust_toolchains {

namespace {

using Clock = std::chrono::steady_clock;

// Fields shared by every row of this rule. The rule is never preselected, whether by default or by
// recommendation.
RuleScanResult base_row() {
    RuleScanResult row;
    row.rule_id = std::string(kRustToolchainsRuleId);
    row.category = RuleCategory::development;
    row.group = RuleGroup::development;
    row.risk = RuleRisk::recoverable;
    row.default_selected = false;
    row.recommended_selected = false;
    row.requires_app_close = false;
    return row;
}

// The tool is present but its toolchains could not be listed, so the row is shown as limited and
// cannot be selected.
RuleScanResult listing_failed_row(RustToolchainListingFailure failure) {
    SORRELBAY_LOG(log::Level::Warn, kLogTarget,
                  log::Event("rust_toolchains_preview_limited")
                      .raw("reason", rust_toolchain_listing_failure_reason(failure))
                      .text());
    RuleScanResult row = base_row();
    row.available = true;
    row.selectable = false;
    row.status = RuleScanStatus::limited;
    return row;
}

// Bytes and file counts are summed over all candidates and saturate rather than overflow. Only the
// first kRustToolchainSampleLimit candidates become samples, and an unremovable one is marked
// incompleteMeasurement.
RuleScanResult candidates_row(const std::vector<RustToolchainCandidate>& candidates) {
    RuleScanResult row = base_row();
    row.available = true;
    bool any_removable = false;
    for (const auto& candidate : candidates) {
        util::saturating_accumulate(row.bytes, candidate.bytes);
        util::saturating_accumulate(row.file_count, candidate.file_count);
        any_removable = any_removable || candidate.removable;
        if (row.sources.size() < kRustToolchainSampleLimit) {
            SourceSample sample;
            sample.path = platform::platform_display_path(candidate.path);
            sample.bytes = candidate.bytes;
            sample.file_count = candidate.file_count;
            if (!candidate.removable) sample.block_reason = SourceBlockReason::incompleteMeasurement;
            row.sources.push_back(std::move(sample));
        }
    }
    // source_count counts every candidate, not just the samples; sources_truncated tells the
    // reader that more exist than were listed.
    row.source_count = candidates.size();
    row.sources_truncated = candidates.size() > kRustToolchainSampleLimit;
    row.selectable = any_removable;
    // No candidates gives clean, any removable one gives found, and candidates that are all
    // unremovable give reviewOnly: the row is shown but cannot be selected.
    row.status = candidates.empty() ? RuleScanStatus::clean
                 : any_removable    ? RuleScanStatus::found
                                    : RuleScanStatus::reviewOnly;
    return row;
}

}  // namespace

RuleScanResult preview_rust_toolchains(const RustupLookup& rustup, const std::vector<std::string>& configured_roots,
                                       const util::CancellationCheck& cancellation,
                                       const MeasureStartCallback& measure_start, const MeasuredCallback& measured,
                                       const RustToolchainServices& services) {
    const auto start = Clock::now();
    // Clamps a negative duration to zero before the unsigned conversion.
    const auto finish = [&](RuleScanResult row) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        row.scan_elapsed_ms = ms < 0 ? 0u : static_cast<std::uint64_t>(ms);
        return row;
    };
    if (!rustup.executable || !rustup.home_exists) {
        // Only a complete inventory can vouch that rustup is not on this machine; a rustup without
        // its home has installed nothing here, and is not asked (it would create the home).
        const bool absent = rustup.executable || rustup.inventory_complete;
        RuleScanResult row = base_row();
        row.available = !absent;
        row.selectable = false;
        row.status = absent ? RuleScanStatus::notApplicable : RuleScanStatus::limited;
        return finish(std::move(row));
    }
    auto candidates = collect_rust_toolchain_candidates(*rustup.executable, configured_roots, cancellation,
                                                        measure_start, measured, services);
    // The listing failure reason is logged inside listing_failed_row; the row carries only the
    // limited status.
    if (!candidates) return finish(listing_failed_row(candidates.error()));
    return finish(candidates_row(*candidates));
}

}  // namespace sorrelbay::core::cleanup::cleaners::rust_toolchains
