#pragma once

// The two progress throttles: scan snapshots go out at most once per 100 ms however many threads
// report, item updates of an apply at most once per 80 ms per rule. Clocks are read by the caller
// so the decisions can be checked with any time values.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace sorrelbay::core::cleanup {

inline constexpr std::uint64_t kScanProgressIntervalMs = 100;
inline constexpr std::chrono::milliseconds kItemProgressInterval{80};

// Shared by every producer of one scan. Times are Unix milliseconds; 0 means never reported.
class ScanProgressThrottle {
public:
    // True for the one caller that wins this interval: no report within the last 100 ms (a clock
    // that went backwards counts as no time passed) and the compare-and-swap on the last report
    // time succeeded. A caller that loses the exchange leaves the interval to the winner.
    bool try_claim(std::uint64_t now_ms) noexcept;

    // The final report: taken whatever the last report time, which becomes now.
    void claim_final(std::uint64_t now_ms) noexcept { last_report_ms_.store(now_ms, std::memory_order_release); }

private:
    std::atomic<std::uint64_t> last_report_ms_{0};
};

// One thread at a time (the cleanup service's). Reset when a rule begins or completes, so the
// first item of every rule is reported.
class ItemProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // True when no item report was made yet or at least 80 ms have passed since the last one
    // (a reading earlier than the last counts as no time passed); the reading then becomes the
    // last report.
    bool try_claim(Clock::time_point now) noexcept;
    void reset() noexcept { last_report_.reset(); }

private:
    std::optional<Clock::time_point> last_report_;
};

}  // namespace sorrelbay::core::cleanup
