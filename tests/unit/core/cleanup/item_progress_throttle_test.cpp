#include "core/cleanup/item_progress_throttle.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sorrelbay::core::cleanup {
namespace {

TEST(ThrottledItemProgress, FirstItemThenAtMostEvery80Milliseconds) {
    std::uint64_t now = 1'000'000'000;
    std::vector<std::uint64_t> reported;  // affected counts that went out
    ThrottledItemProgress throttle(
        [&](const std::filesystem::path&, const RuleItemCounters& c) { reported.push_back(c.affected_item_count); },
        [&] { return now; });
    RuleItemCounters counters;
    const std::uint64_t ms = 1'000'000;
    const std::uint64_t steps[] = {0, 10 * ms, 60 * ms, 20 * ms, 1 * ms, 0, 200 * ms};
    for (const auto step : steps) {
        now += step;
        ++counters.affected_item_count;
        throttle("item", counters);
    }
    // 1: first; 4: 90 ms after it; 7: 201 ms after the last report. A clock that goes back
    // counts as no time passed.
    EXPECT_EQ(reported, (std::vector<std::uint64_t>{1, 4, 7}));
    now -= 500 * ms;
    throttle.callback()("item", counters);
    EXPECT_EQ(reported.size(), 3U);
}

}  // namespace
}  // namespace sorrelbay::core::cleanup
