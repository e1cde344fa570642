#pragma once

// Measuring one root task of a scan plan: every file below the task root is charged to the rule
// that owns it, links and placeholders are never entered, and nothing is changed. A root wholly
// owned by one match-everything rule goes to the platform's directory aggregate in one call;
// everything else is walked entry by entry with an explicit stack.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "core/cleanup/requests/exclusions.hpp"
#include "core/cleanup/rules/compiled_rule.hpp"
#include "core/cleanup/rules/scan_plan.hpp"
#include "core/cleanup/scan/scan_measurements.hpp"
#include "core/cleanup/scan/scan_progress_reporter.hpp"
#include "platform/deletion_fs.hpp"
#include "platform/directory_aggregate.hpp"

namespace sorrelbay::core::cleanup {

// The cleanup-mode directory aggregate; tests substitute their own.
using CleanupAggregateFunction = std::function<platform::DirectoryAggregateResult(
    const std::filesystem::path& root, const util::CancellationCheck& cancellation,
    const platform::DirectoryAggregateProgress& progress)>;

CleanupAggregateFunction platform_cleanup_aggregate();

// What the measurement of one task reads; everything is shared read-only except the reporter's
// atomic counters.
struct MeasurementContext {
    const rules::RootTask& task;
    std::span<const rules::CompiledCleanupRule> rules;
    ScanProgressReporter& reporter;
    const std::atomic<bool>& cancel;
    const CleanupExclusions& exclusions;
    platform::DeletionFileSystem& fs;
    CleanupAggregateFunction aggregate;

    bool cancelled() const noexcept { return cancel.load(std::memory_order_acquire); }
};

// The fast path when it applies, else (or when the aggregate fails) the walk. A cancelled task
// keeps what it measured so far.
void aggregate_directory_totals(const MeasurementContext& context, TaskMaps& maps);

// Walks the path (read without following links) and everything below it, through directory
// handles and names: memory stays flat in the depth.
void measure_plan_entry(const MeasurementContext& context, const std::filesystem::path& path,
                        const platform::EntryFacts& facts, TaskMaps& maps);

// Records an empty directory for the rule that owns it as a directory, capped per rule; its
// identity is read by path unless the caller holds it already.
void record_empty_directory(const MeasurementContext& context, const std::filesystem::path& directory, TaskMaps& maps);
void record_empty_directory(const MeasurementContext& context, const std::filesystem::path& directory,
                            const std::optional<platform::EntryIdentity>& identity, TaskMaps& maps);

// One skipped entry for the rule of highest precedence at the directory, if any.
void count_unreadable_directory(const MeasurementContext& context, const std::filesystem::path& directory,
                                TaskMaps& maps);

}  // namespace sorrelbay::core::cleanup
