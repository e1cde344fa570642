#pragma once

// Wall-clock and file times as milliseconds since 1970-01-01 UTC. Milliseconds are the whole
// seconds times 1000 plus the sub-second part rounded down.

#include <chrono>
#include <cstdint>
#include <optional>

namespace sorrelbay::util {

// Windows file times count 100-nanosecond units from 1601-01-01; the Unix epoch lies this many
// units later.
inline constexpr std::uint64_t kWindowsTicksAtUnixEpoch = 116444736000000000ULL;

// The system clock; 0 when the clock stands before 1970. Never fails.
std::uint64_t now_unix_ms() noexcept;
std::uint64_t unix_ms_from_system_time(std::chrono::system_clock::time_point time) noexcept;

// A Windows file time (FILETIME as one 64-bit count); none before the Unix epoch.
std::optional<std::uint64_t> unix_ms_from_windows_file_time(std::uint64_t ticks_since_1601) noexcept;

// A POSIX timespec (seconds since the epoch, nanoseconds 0..999999999); none before the epoch.
// Far-future values saturate.
std::optional<std::uint64_t> unix_ms_from_timespec(std::int64_t seconds, std::int64_t nanoseconds) noexcept;

}  // namespace sorrelbay::util
