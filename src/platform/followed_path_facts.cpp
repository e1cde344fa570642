/*
 * Reads a path's creation or last-write time from its followed-link facts and turns those
 * nanoseconds into whole milliseconds.
 */
#include "platform/followed_path_facts.hpp"

namespace sorrelbay::platform {

std::optional<std::uint64_t> unix_millis_of_nanos(const std::optional<UnixNanos>& nanos) {
    if (!nanos) return std::nullopt;
    // Integer division truncates, so 1999999 ns gives 1 ms. The next check only drops a value when
    // UnixNanos can hold more than 64 bits.
    const UnixNanos millis = *nanos / 1000000u;
    if (millis > UnixNanos(UINT64_MAX)) return std::nullopt;
    return static_cast<std::uint64_t>(millis);
}

std::optional<std::uint64_t> creation_time_millis(const std::filesystem::path& path) {
    const auto facts = read_followed_path_facts(path);
    // A failed read and an unknown time both give no value.
    if (!facts) return std::nullopt;
    return unix_millis_of_nanos(facts->created);
}

std::optional<std::uint64_t> modified_time_millis(const std::filesystem::path& path) {
    const auto facts = read_followed_path_facts(path);
    if (!facts) return std::nullopt;
    return unix_millis_of_nanos(facts->modified);
}

}  // namespace sorrelbay::platform
