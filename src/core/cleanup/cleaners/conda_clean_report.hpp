#pragma once

// Conda's clean report ("clean ... --json") as the Conda cache cleaner reads it, and the reading
// of a dry run into bytes and items.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/cleanup/cleaners/command_cleaner.hpp"
#include "base/json/json_error.hpp"
#include "base/json/json_lists.hpp"

namespace sorrelbay::core::cleanup {

struct CondaCleanReport {
    bool success = false;
    std::vector<std::string> index_cache_files;
    std::vector<std::string> logfiles;
    // Package-cache directory to package file name to size.
    util::json::CondaPackageSizeMap pkg_sizes;
    std::uint64_t total_size = 0;
};

// Exactly one JSON object followed by whitespace; "success" required; unknown members ignored; a
// member named twice, a null or a size that is not an unsigned 64-bit integer fails.
util::json::JsonResult<CondaCleanReport> parse_conda_clean_report(std::string_view output);

// A dry run's report: bytes are the package sizes, which must add up to "total_size"; items are
// the package files, index-cache files and log files. A report that does not decode, says
// "success" false, overflows or does not add up is InvalidOutput.
Result<CommandCleanerCounts, CommandCleanerError> read_conda_dry_run_report(std::string_view output);

}  // namespace sorrelbay::core::cleanup
