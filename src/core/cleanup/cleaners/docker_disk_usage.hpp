#pragma once

// Docker's disk-usage report ("system df --verbose --format json") as the build cache cleaner
// reads it: the build-cache records with their string flags and size texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/command_cleaner.hpp"
#include "base/json/json_error.hpp"

namespace sorrelbay::core::cleanup {

struct DockerBuildCacheRecord {
    std::string in_use;
    std::string shared;
    std::string size;
};

struct DockerSystemDiskUsage {
    std::vector<DockerBuildCacheRecord> build_cache;
};

// Exactly one JSON object followed by whitespace; "BuildCache" required and a list; every record
// needs "InUse", "Shared" and "Size" as strings; other members ignored, a member named twice fails.
util::json::JsonResult<DockerSystemDiskUsage> parse_docker_system_disk_usage(std::string_view output);

// A size text such as "512B", "1.5GB" or "2.5MiB": digits, an optional "." with at most nine
// fraction digits, and an exact unit; none for anything else or a value of 2^64 or more.
std::optional<std::uint64_t> parse_docker_size_text(std::string_view text);

// Bytes and items of the reclaimable records (not in use, not shared, size above 0). Every record
// must be well formed, reclaimable or not; anything else is InvalidOutput.
Result<CommandCleanerCounts, CommandCleanerError> read_docker_disk_usage_report(std::string_view output);

}  // namespace sorrelbay::core::cleanup
