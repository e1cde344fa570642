/*
 * Keeps the scan's live counters as relaxed atomics that any worker thread can bump, and turns
 * them into ScanProgress snapshots for the sink. Each update goes through emit_throttled, which
 * reads the clock and sends a snapshot only when the throttle grants the slot;
 * report_final_progress claims a final slot and emits regardless. Aggregate calls first add
 * provisional counts, which commit_aggregate_totals later corrects to the final totals or
 * roll_back_aggregate removes, so counts from a failed call do not stay.
 */
#include "core/cleanup/scan/scan_progress_reporter.hpp"

#include <utility>

#include "core/shared/path_text.hpp"
#include "base/saturating.hpp"
#include "base/unix_time.hpp"

namespace sorrelbay::core::cleanup {

// Zero returns without touching the counter. On a lost race compare_exchange_weak reloads current
// and the sum is recomputed, clamping at the maximum instead of wrapping.
void atomic_saturating_add(std::atomic<std::uint64_t>& counter, std::uint64_t value) noexcept {
    if (value == 0) return;
    std::uint64_t current = counter.load(std::memory_order_relaxed);
    while (!counter.compare_exchange_weak(current, util::saturating_add(current, value), std::memory_order_relaxed)) {
    }
}

// Subtracts down to 0 at most: 5 minus 8 leaves 0.
void atomic_saturating_sub(std::atomic<std::uint64_t>& counter, std::uint64_t value) noexcept {
    if (value == 0) return;
    std::uint64_t current = counter.load(std::memory_order_relaxed);
    while (!counter.compare_exchange_weak(current, current > value ? current - value : 0, std::memory_order_relaxed)) {
    }
}

ScanProgressReporter::ScanProgressReporter(std::uint64_t operation_id, std::unique_ptr<ScanProgressSink> sink,
                                           std::uint64_t total_steps)
    : ScanProgressReporter(operation_id, std::move(sink), total_steps, [] { return util::now_unix_ms(); }) {}

// start_ms_ calls clock_, which works because clock_ is declared, and so initialised, before it.
ScanProgressReporter::ScanProgressReporter(std::uint64_t operation_id, std::unique_ptr<ScanProgressSink> sink,
                                           std::uint64_t total_steps, UnixMsClock clock)
    : sink_(std::move(sink)),
      clock_(std::move(clock)),
      operation_id_(operation_id),
      start_ms_(clock_()),
      total_steps_(total_steps) {}

void ScanProgressReporter::report_current_path(const std::filesystem::path& path) { emit_throttled(path); }

void ScanProgressReporter::record_scanned_file(const std::filesystem::path& path, std::uint64_t bytes) {
    util::LazyPath ready(path);
    record_scanned_file(ready, bytes);
}

void ScanProgressReporter::record_scanned_file(util::LazyPath& path, std::uint64_t bytes) {
    atomic_saturating_add(items_scanned_, 1);
    atomic_saturating_add(bytes_scanned_, bytes);
    emit_throttled(path);
}

void ScanProgressReporter::add_scanned_counts(const std::filesystem::path& path, std::uint64_t items,
                                              std::uint64_t bytes) {
    atomic_saturating_add(items_scanned_, items);
    atomic_saturating_add(bytes_scanned_, bytes);
    emit_throttled(path);
}

// The loop stops at total_steps_, so extra completions never push completed_steps past it.
void ScanProgressReporter::complete_step(const std::filesystem::path& path, std::uint64_t bytes) {
    std::uint64_t done = completed_steps_.load(std::memory_order_relaxed);
    bool advanced = false;
    while (done < total_steps_) {
        if (completed_steps_.compare_exchange_weak(done, done + 1, std::memory_order_relaxed)) {
            advanced = true;
            break;
        }
    }
    // Only a call that actually advanced may count a find: with 3 of 3 steps done, a call with 10
    // bytes adds nothing but may still emit.
    if (advanced && bytes != 0) {
        atomic_saturating_add(found_items_, 1);
        atomic_saturating_add(found_bytes_, bytes);
    }
    emit_throttled(path);
}

void ScanProgressReporter::report_final_progress(const std::filesystem::path& path) {
    const std::uint64_t now = clock_();
    // The final report skips try_claim, so it goes out even inside the interval; claim_final
    // records the time in the throttle.
    throttle_.claim_final(now);
    emit(path, now);
}

void ScanProgressReporter::add_aggregate_progress(AggregateProgress& state, const std::filesystem::path& path,
                                                  std::uint64_t items, std::uint64_t bytes) {
    // state remembers what this aggregate has added, so a later commit or rollback knows how much
    // to correct.
    util::saturating_accumulate(state.items, items);
    util::saturating_accumulate(state.bytes, bytes);
    atomic_saturating_add(items_scanned_, items);
    atomic_saturating_add(bytes_scanned_, bytes);
    emit_throttled(path);
}

void ScanProgressReporter::commit_aggregate_totals(AggregateProgress& state, const std::filesystem::path& path,
                                                   std::uint64_t items, std::uint64_t bytes) {
    // Only the difference moves: provisional 100 items with final 120 adds 20, final 90 subtracts
    // 10. Items and bytes can move in opposite directions, so both checks run.
    if (items > state.items || bytes > state.bytes) {
        atomic_saturating_add(items_scanned_, items > state.items ? items - state.items : 0);
        atomic_saturating_add(bytes_scanned_, bytes > state.bytes ? bytes - state.bytes : 0);
        emit_throttled(path);
    }
    if (items < state.items || bytes < state.bytes) {
        atomic_saturating_sub(items_scanned_, state.items > items ? state.items - items : 0);
        atomic_saturating_sub(bytes_scanned_, state.bytes > bytes ? state.bytes - bytes : 0);
        emit_throttled(path);
    }
    // Once committed, roll_back_aggregate leaves the corrected counts in place.
    state.committed = true;
}

void ScanProgressReporter::roll_back_aggregate(AggregateProgress& state) noexcept {
    if (state.committed) return;
    atomic_saturating_sub(items_scanned_, state.items);
    atomic_saturating_sub(bytes_scanned_, state.bytes);
    state.items = 0;
    state.bytes = 0;
}

void ScanProgressReporter::emit_throttled(const std::filesystem::path& path) {
    util::LazyPath ready(path);
    emit_throttled(ready);
}

void ScanProgressReporter::emit_throttled(util::LazyPath& path) {
    const std::uint64_t now = clock_();
    if (!throttle_.try_claim(now)) return;
    // The path is built only after the throttle grants a slot, so a denied update costs one clock
    // read.
    emit(path.get(), now);
}

void ScanProgressReporter::emit(const std::filesystem::path& path, std::uint64_t now_ms) {
    // Without a sink the counters still move but nothing is reported.
    if (!sink_) return;
    ScanProgress progress;
    progress.current_path = display_path_text(path);
    progress.operation_id = operation_id_;
    // Each counter is loaded on its own with relaxed order, so a snapshot may mix values from
    // concurrent updates.
    progress.items_scanned = items_scanned_.load(std::memory_order_relaxed);
    progress.bytes_scanned = bytes_scanned_.load(std::memory_order_relaxed);
    progress.completed_steps = completed_steps_.load(std::memory_order_relaxed);
    progress.total_steps = total_steps_;
    progress.found_items = found_items_.load(std::memory_order_relaxed);
    progress.found_bytes = found_bytes_.load(std::memory_order_relaxed);
    // A clock reading before the start gives 0 rather than a wrapped value.
    progress.elapsed_ms = now_ms > start_ms_ ? now_ms - start_ms_ : 0;
    sink_->report(std::move(progress));
}

}  // namespace sorrelbay::core::cleanup
