/*
 * Converts the system clock, Windows file times and POSIX timespecs to whole milliseconds since
 * the Unix epoch, each with its own arithmetic. An instant before the epoch gives none, or 0 for
 * the system clock.
 */
#include "base/unix_time.hpp"

#include <limits>

namespace sorrelbay::util {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Whole milliseconds of a duration since the epoch; none when it is negative.
template <typename Duration>
std::optional<std::uint64_t> whole_millis_since_epoch(Duration since_epoch) noexcept {
    if (since_epoch < Duration::zero()) return std::nullopt;
    // A non-negative duration: truncation is rounding down.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return static_cast<std::uint64_t>(ms);
}

}  // namespace

std::uint64_t unix_ms_from_system_time(std::chrono::system_clock::time_point time) noexcept {
    return whole_millis_since_epoch(time.time_since_epoch()).value_or(0);
}

std::uint64_t now_unix_ms() noexcept { return unix_ms_from_system_time(std::chrono::system_clock::now()); }

std::optional<std::uint64_t> unix_ms_from_windows_file_time(std::uint64_t ticks_since_1601) noexcept {
    if (ticks_since_1601 < kWindowsTicksAtUnixEpoch) return std::nullopt;
    // A millisecond is 10,000 ticks of 100 ns, so kWindowsTicksAtUnixEpoch + 25,000 gives 2 ms and
    // the remainder is dropped.
    return (ticks_since_1601 - kWindowsTicksAtUnixEpoch) / 10'000;
}

std::optional<std::uint64_t> unix_ms_from_timespec(std::int64_t seconds, std::int64_t nanoseconds) noexcept {
    if (seconds < 0 || nanoseconds < 0) return std::nullopt;
    const auto secs = static_cast<std::uint64_t>(seconds);
    // This is checked before multiplying so that secs * 1000 cannot wrap; such seconds saturate to
    // the largest value instead.
    if (secs > kMax / 1000) return kMax;
    const std::uint64_t whole = secs * 1000;
    const auto sub = static_cast<std::uint64_t>(nanoseconds) / 1'000'000;
    return (sub > kMax - whole) ? kMax : whole + sub;
}

}  // namespace sorrelbay::util
