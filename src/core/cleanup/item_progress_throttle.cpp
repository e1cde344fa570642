/*
 * Passes item progress on to a wrapped callback at most once per kItemProgressInterval, timed by
 * an injectable monotonic clock that defaults to steady_clock nanoseconds.
 */
#include "core/cleanup/item_progress_throttle.hpp"

namespace sorrelbay::core::cleanup {

namespace {

std::uint64_t steady_now_ns() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

}  // namespace

ThrottledItemProgress::ThrottledItemProgress(ItemProgressCallback forward, Clock clock)
    : forward_(std::move(forward)), clock_(clock ? std::move(clock) : Clock(steady_now_ns)) {}

void ThrottledItemProgress::operator()(const std::filesystem::path& item, const RuleItemCounters& counters) {
    if (!forward_) return;
    const std::uint64_t now = clock_();
    const auto interval = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(kItemProgressInterval).count());
    // A reading earlier than the last report counts as no time passed.
    if (last_report_ns_ && (now < *last_report_ns_ || now - *last_report_ns_ < interval)) return;
    last_report_ns_ = now;
    forward_(item, counters);
}

ItemProgressCallback ThrottledItemProgress::callback() {
    // Captures `this`, so the throttle must outlive every copy of the returned callback.
    return [this](const std::filesystem::path& item, const RuleItemCounters& counters) { (*this)(item, counters); };
}

}  // namespace sorrelbay::core::cleanup
