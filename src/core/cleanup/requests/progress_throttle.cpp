/*
 * Decides whether a progress report may go out at a time the caller supplies: scans through an
 * atomic last-report time shared across threads, items through a plain optional time.
 */
#include "core/cleanup/requests/progress_throttle.hpp"

namespace sorrelbay::core::cleanup {

bool ScanProgressThrottle::try_claim(std::uint64_t now_ms) noexcept {
    std::uint64_t last = last_report_ms_.load(std::memory_order_acquire);
    if (last != 0) {
        const std::uint64_t passed = now_ms > last ? now_ms - last : 0;
        if (passed < kScanProgressIntervalMs) return false;
    }
    // If another thread stored a time after the load, the exchange fails and this caller does not
    // report.
    return last_report_ms_.compare_exchange_strong(last, now_ms, std::memory_order_acq_rel);
}

bool ItemProgressThrottle::try_claim(Clock::time_point now) noexcept {
    if (last_report_) {
        const auto passed = now > *last_report_ ? now - *last_report_ : Clock::duration::zero();
        if (passed < kItemProgressInterval) return false;
    }
    last_report_ = now;
    return true;
}

}  // namespace sorrelbay::core::cleanup
