/*
 * Checks the conversions to Unix milliseconds from Windows file times, timespec parts and
 * system_clock points. Windows ticks are 100 ns, so 10000 ticks make a millisecond and any
 * remainder is dropped. Times before the epoch give nullopt, or 0 for system time.
 */
#include "base/unix_time.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace sorrelbay::util {
namespace {

constexpr std::uint64_t kMs2021 = 1609459200000ULL;  // 2021-01-01T00:00:00Z

TEST(UnixTime, WindowsFileTimes) {
    struct Case {
        std::uint64_t ticks;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {0, std::nullopt},                                    // 1601-01-01
        {kWindowsTicksAtUnixEpoch - 1, std::nullopt},         // 100 ns before the epoch
        {kWindowsTicksAtUnixEpoch, 0},
        {kWindowsTicksAtUnixEpoch + 9'999, 0},                // rounded down
        {kWindowsTicksAtUnixEpoch + 10'000, 1},
        {132539328000000000ULL, kMs2021},
        {132539328000000000ULL + 1'234'567, kMs2021 + 123},
        {std::numeric_limits<std::uint64_t>::max(),
         (std::numeric_limits<std::uint64_t>::max() - kWindowsTicksAtUnixEpoch) / 10'000},
    };
    for (const auto& c : cases) EXPECT_EQ(unix_ms_from_windows_file_time(c.ticks), c.expected) << c.ticks;
}

TEST(UnixTime, Timespecs) {
    EXPECT_EQ(unix_ms_from_timespec(0, 0), 0u);
    // 1 s gives 1000 ms, and 999999999 ns add 999 ms.
    EXPECT_EQ(unix_ms_from_timespec(1, 999'999'999), 1'999u);
    EXPECT_EQ(unix_ms_from_timespec(1609459200, 123'456'789), kMs2021 + 123);
    EXPECT_EQ(unix_ms_from_timespec(-1, 500'000'000), std::nullopt);
    // Seconds too large to express in milliseconds saturate at the largest u64.
    EXPECT_EQ(unix_ms_from_timespec(std::numeric_limits<std::int64_t>::max(), 0),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(UnixTime, SystemTimeBeforeTheEpochIsZero) {
    using namespace std::chrono;
    EXPECT_EQ(unix_ms_from_system_time(system_clock::time_point(seconds(-5))), 0u);
    // The 999 microseconds are dropped.
    EXPECT_EQ(unix_ms_from_system_time(system_clock::time_point(milliseconds(kMs2021) + microseconds(999))), kMs2021);
    EXPECT_GT(now_unix_ms(), kMs2021);
}

}  // namespace
}  // namespace sorrelbay::util
