/*
 * Tests two progress throttles. ScanProgressThrottle takes millisecond timestamps, allows a report
 * once each 100 ms counted from the last one, and is claimed by many threads at once.
 * ItemProgressThrottle takes time points of its own Clock, allows one report per 80 ms within a
 * rule, and starts over when reset() is called at a rule boundary.
 */
#include "core/cleanup/requests/progress_throttle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sorrelbay::core::cleanup {
namespace {

using namespace std::chrono_literals;

TEST(ScanProgressThrottle, OneReportPerHundredMilliseconds) {
    ScanProgressThrottle throttle;
    const std::uint64_t t0 = 1'700'000'000'000;
    EXPECT_TRUE(throttle.try_claim(t0));  // the first update always reports
    EXPECT_FALSE(throttle.try_claim(t0 + 50));
    EXPECT_FALSE(throttle.try_claim(t0 + 99));
    EXPECT_TRUE(throttle.try_claim(t0 + 100));
    EXPECT_FALSE(throttle.try_claim(t0 + 199));  // the interval runs from the last report
    EXPECT_TRUE(throttle.try_claim(t0 + 200));
}

TEST(ScanProgressThrottle, ClockGoingBackwardsPausesReports) {
    ScanProgressThrottle throttle;
    const std::uint64_t t0 = 1'700'000'000'000;
    ASSERT_TRUE(throttle.try_claim(t0));
    // An earlier time is refused and does not move the last report, so the next report is still
    // due at t0 + 100.
    EXPECT_FALSE(throttle.try_claim(t0 - 5000));
    EXPECT_FALSE(throttle.try_claim(t0 + 99));
    EXPECT_TRUE(throttle.try_claim(t0 + 100));
}

TEST(ScanProgressThrottle, FinalReportIgnoresTheInterval) {
    ScanProgressThrottle throttle;
    ASSERT_TRUE(throttle.try_claim(1000));
    // The final report is recorded without any check, so the next interval runs from 1010 and ends
    // at 1110.
    throttle.claim_final(1010);
    EXPECT_FALSE(throttle.try_claim(1100));
    EXPECT_TRUE(throttle.try_claim(1110));
}

TEST(ScanProgressThrottle, ClockBefore1970ReadsAsNeverReported) {
    ScanProgressThrottle throttle;
    // A zero timestamp never counts as a report, so every call at zero is claimed.
    EXPECT_TRUE(throttle.try_claim(0));
    EXPECT_TRUE(throttle.try_claim(0));
}

TEST(ScanProgressThrottle, ConcurrentCallersShareOneReportPerInterval) {
    ScanProgressThrottle throttle;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 1000; ++k)
                if (throttle.try_claim(5000)) winners.fetch_add(1);
        });
    }
    for (auto& t : threads) t.join();
    // Eight threads make 8000 claims at one timestamp and exactly one wins, so a claim happens as
    // a single atomic step.
    EXPECT_EQ(winners.load(), 1);
}

TEST(ItemProgressThrottle, EightyMillisecondsPerRuleAndResetOnRuleChange) {
    ItemProgressThrottle throttle;
    const ItemProgressThrottle::Clock::time_point t0{std::chrono::seconds(100)};
    EXPECT_TRUE(throttle.try_claim(t0));  // the first item of a rule
    EXPECT_FALSE(throttle.try_claim(t0 + 10ms));
    EXPECT_FALSE(throttle.try_claim(t0 + 79ms));
    EXPECT_TRUE(throttle.try_claim(t0 + 80ms));
    // A time point before the last report counts as no time passed and is refused.
    EXPECT_FALSE(throttle.try_claim(t0 + 20ms));  // earlier than the last report: no time passed
    throttle.reset();                             // a rule completed or began
    // After reset the next item reports at once, 1 ms after the last report.
    EXPECT_TRUE(throttle.try_claim(t0 + 81ms));
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
