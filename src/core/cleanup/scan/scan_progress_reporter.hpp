#pragma once

// The scan's live counters, shared by the workers, the aggregate callbacks and the cleaner
// preview. Updates are a few atomic operations; a snapshot goes to the sink only from the one
// thread that wins the 100 ms interval, plus one final report.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/lazy_path.hpp"
#include "core/cleanup/requests/progress_throttle.hpp"
#include "core/cleanup/scan/scan_progress.hpp"

namespace sorrelbay::core::cleanup {

// Wall-clock Unix milliseconds, 0 before 1970.
using UnixMsClock = std::function<std::uint64_t()>;

// The provisional counts one platform aggregate call has put into the reporter, so they can be
// corrected to its final totals or taken back when it fails.
struct AggregateProgress {
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
    bool committed = false;
};

class ScanProgressReporter {
public:
    ScanProgressReporter(std::uint64_t operation_id, std::unique_ptr<ScanProgressSink> sink, std::uint64_t total_steps);
    ScanProgressReporter(std::uint64_t operation_id, std::unique_ptr<ScanProgressSink> sink, std::uint64_t total_steps,
                         UnixMsClock clock);

    void report_current_path(const std::filesystem::path& path);
    void record_scanned_file(const std::filesystem::path& path, std::uint64_t bytes);
    // The same, building the path only when a progress line is due.
    void record_scanned_file(util::LazyPath& path, std::uint64_t bytes);
    void add_scanned_counts(const std::filesystem::path& path, std::uint64_t items, std::uint64_t bytes);
    // Advances completedSteps unless it already equals totalSteps; a non-zero byte count is a find.
    void complete_step(const std::filesystem::path& path, std::uint64_t bytes);
    // Emits whatever the throttle says, and restarts its interval.
    void report_final_progress(const std::filesystem::path& path);

    void add_aggregate_progress(AggregateProgress& state, const std::filesystem::path& path, std::uint64_t items,
                                std::uint64_t bytes);
    // Corrects the counters from the state's provisional counts to the aggregate's final totals.
    void commit_aggregate_totals(AggregateProgress& state, const std::filesystem::path& path, std::uint64_t items,
                                 std::uint64_t bytes);
    // Takes an uncommitted state's provisional counts back out of the counters.
    void roll_back_aggregate(AggregateProgress& state) noexcept;

    std::uint64_t operation_id() const noexcept { return operation_id_; }
    std::uint64_t total_steps() const noexcept { return total_steps_; }
    std::uint64_t items_scanned() const noexcept { return items_scanned_.load(std::memory_order_relaxed); }
    std::uint64_t bytes_scanned() const noexcept { return bytes_scanned_.load(std::memory_order_relaxed); }
    std::uint64_t completed_steps() const noexcept { return completed_steps_.load(std::memory_order_relaxed); }
    std::uint64_t found_items() const noexcept { return found_items_.load(std::memory_order_relaxed); }
    std::uint64_t found_bytes() const noexcept { return found_bytes_.load(std::memory_order_relaxed); }

private:
    void emit_throttled(const std::filesystem::path& path);
    void emit_throttled(util::LazyPath& path);
    void emit(const std::filesystem::path& path, std::uint64_t now_ms);

    std::unique_ptr<ScanProgressSink> sink_;
    UnixMsClock clock_;
    std::uint64_t operation_id_;
    std::uint64_t start_ms_;
    std::uint64_t total_steps_;
    ScanProgressThrottle throttle_;
    std::atomic<std::uint64_t> items_scanned_{0};
    std::atomic<std::uint64_t> bytes_scanned_{0};
    std::atomic<std::uint64_t> completed_steps_{0};
    std::atomic<std::uint64_t> found_items_{0};
    std::atomic<std::uint64_t> found_bytes_{0};
};

// Saturating atomic add and subtract-to-zero, by compare-and-exchange.
void atomic_saturating_add(std::atomic<std::uint64_t>& counter, std::uint64_t value) noexcept;
void atomic_saturating_sub(std::atomic<std::uint64_t>& counter, std::uint64_t value) noexcept;

}  // namespace sorrelbay::core::cleanup
