#pragma once

// The metadata of whatever a path leads to, links followed: the facts the package-source revision
// hashes and the install times the inventory takes from installation directories.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "platform/command/file_identity.hpp"
#include "base/io_error.hpp"

namespace sorrelbay::platform {

struct FollowedPathFacts {
    bool directory = false;
    std::uint64_t size = 0;
    // Since the Unix epoch; none before it, or where the file system keeps no such time.
    std::optional<UnixNanos> modified;
    std::optional<UnixNanos> created;
};

Result<FollowedPathFacts, IoError> read_followed_path_facts(const std::filesystem::path& path);

// Whole milliseconds, when the time is known and fits 64 bits.
std::optional<std::uint64_t> unix_millis_of_nanos(const std::optional<UnixNanos>& nanos);

// The creation or last-write time in milliseconds since the epoch, links followed.
std::optional<std::uint64_t> creation_time_millis(const std::filesystem::path& path);
std::optional<std::uint64_t> modified_time_millis(const std::filesystem::path& path);

}  // namespace sorrelbay::platform
